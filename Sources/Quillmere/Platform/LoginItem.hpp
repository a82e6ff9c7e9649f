#pragma once

namespace quillmere {

enum class LoginItemStatus { notRegistered, enabled, requiresApproval, notFound, unknown };

// Whether the program starts with the user's session.
class LoginItem {
public:
    virtual ~LoginItem() = default;

    virtual LoginItemStatus status() = 0;
    // False when the request could not be carried out; status() then tells what is in force.
    virtual bool setEnabled(bool enabled) = 0;
};

} // namespace quillmere
