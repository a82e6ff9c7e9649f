#pragma once

#include <string>

namespace quillmere {

enum class LoginItemStatus { notRegistered, enabled, requiresApproval, notFound, unknown };

// Whether the program starts with the user's session.
class LoginItem {
public:
    virtual ~LoginItem() = default;

    virtual LoginItemStatus status() = 0;
    // False when the request could not be carried out; status() then tells what is in force.
    virtual bool setEnabled(bool enabled) = 0;
    // Where the item lives, as the user would look for it; empty when it has no place to show.
    virtual std::string location() const = 0;
    // Why the last failed setEnabled() failed; empty when nothing is known.
    virtual std::string failureReason() const = 0;
};

} // namespace quillmere
