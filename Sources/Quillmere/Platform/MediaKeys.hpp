#pragma once

namespace quillmere {

// The system media keys; the values are the classic system-defined media key codes.
enum class MediaKey { play = 16, next = 17, previous = 18 };

// Presses a media key as if on the keyboard, for players the program cannot command directly.
class MediaKeys {
public:
    virtual ~MediaKeys() = default;
    // Fire and forget: a press that cannot be made is dropped.
    virtual void press(MediaKey key) = 0;
};

} // namespace quillmere
