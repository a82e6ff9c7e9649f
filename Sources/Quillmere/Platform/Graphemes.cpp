#include "Quillmere/Platform/Graphemes.hpp"

#include "QuillmereCore/UnicodeText.hpp"

#include <memory>
#include <unicode/brkiter.h>
#include <unicode/utext.h>

namespace quillmere::Graphemes {

namespace {

// Making a break iterator loads its rules; one per thread is kept and pointed at each text.
icu::BreakIterator* characterBreaks() {
    thread_local const std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(made) : nullptr;
    }();
    return iterator.get();
}

} // namespace

std::string_view prefix(std::string_view text, std::size_t count) {
    icu::BreakIterator* breaks = characterBreaks();
    UErrorCode status = U_ZERO_ERROR;
    UText* utf8 = breaks == nullptr
                      ? nullptr
                      : utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (utf8 == nullptr || U_FAILURE(status)) {
        if (utf8 != nullptr) {
            utext_close(utf8);
        }
        return UnicodeText::prefix(text, count); // no rules to go by: whole code points at least
    }
    breaks->setText(utf8, status);
    std::size_t end = text.size();
    if (U_SUCCESS(status)) {
        // Break positions are byte offsets into the UTF-8 text.
        std::int32_t position = breaks->first();
        for (std::size_t taken = 0; taken < count && position != icu::BreakIterator::DONE; ++taken) {
            position = breaks->next();
        }
        if (position != icu::BreakIterator::DONE) {
            end = static_cast<std::size_t>(position);
        }
    } else {
        end = UnicodeText::prefix(text, count).size();
    }
    // The iterator keeps a reference to the text; it must not outlive it.
    breaks->setText(icu::UnicodeString());
    utext_close(utf8);
    return text.substr(0, end);
}

} // namespace quillmere::Graphemes
