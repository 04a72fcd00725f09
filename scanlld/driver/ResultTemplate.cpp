/*
 * The Result document's template: prepared from the store's serialisation with a mark in
 * each element a piece writes, filled by joining the parts around the values.
 */
#include "scanlld/driver/ResultTemplate.h"

#include "platform/oleaut/comutil.h"

#include "foundation/xmlstore/MSXML6StoreBSTR.h"

#include "scanlld/settings/SettingsXml.h"

namespace {

/* The element of each slot, from the document element. */
constexpr const WCHAR *kSlotPaths[ResultTemplate::SlotCount] = {
    u"EstimateLength",
    u"EstimateImageSize",
    u"Address/Page",
    u"Address/Image",
    u"Address/Side",
    u"Address/NumberOfLines",
    u"Address/ScanMode",
    u"Address/OverScan",
    u"Format/BytesPerLine",
    u"Resolutions/X",
    u"Resolutions/Y",
    u"Address/DocumentSource",
    u"Address/ImageSource",
    u"Address/Stream",
    u"Address/ImageSourceFrontSide",
    u"Address/ImageSourceBackSide",
    u"Address/StreamFrontSide",
    u"Address/StreamBackSide",
    u"Address/ImageFromTheStream",
    u"Format/Pixels",
    u"Format/Interleave",
    u"Format/Alignment",
    u"ImageDimensions/Length",
    u"ImageSize",
    u"ImageDimensions/AddLines",
    u"Address/LineOffset",
    u"Format/Compression",
    u"Format/LineOrder",
    u"Format/PixelOrder",
    u"Format/PixelGender",
    u"Format/BitOrder",
    u"Format/BitsPerPixel",
    u"ImageDimensions/Width",
    u"ImageDimensions/Left",
    u"ImageDimensions/Top",
    u"Address/ByteOffset",
    u"Address/NumberOfBytes",
    u"GammaApplied",
};

/* Marks of the slots in the serialised text: characters of the private use area, which no
 * template holds. */
constexpr char16_t kFirstMark = 0xE000;

// Writes the digits backwards from the end of the caller's buffer and returns a view into it, so
// the text lasts as long as that buffer; 24 characters hold 19 digits and a sign.
std::u16string_view decimal(std::array<char16_t, 24> &buffer, long long value)
{
    char16_t *end = buffer.data() + buffer.size();
    char16_t *at = end;
    // Negated as unsigned, so the smallest long long also gives its magnitude.
    unsigned long long magnitude
        = value < 0 ? 0ull - static_cast<unsigned long long>(value) : value;
    // A do-while loop, so 0 still gives "0".
    do {
        *--at = static_cast<char16_t>(u'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0)
        *--at = u'-';
    return {at, static_cast<size_t>(end - at)};
}

} // namespace

// The markup must already be escaped; an empty text makes Append write the element in its empty
// form.
void ResultTemplate::Values::set(Slot slot, std::u16string_view markup)
{
    states_[slot] = State::Text;
    texts_[slot] = markup;
}

// Each slot has its own buffer in numbers_, so a number set later does not overwrite the text of
// another slot.
void ResultTemplate::Values::setNumber(Slot slot, long long value)
{
    set(slot, decimal(numbers_[slot], value));
}

// Append writes the code and description just before the document element's end tag.
void ResultTemplate::Values::appendError(long long code, std::u16string_view descriptionMarkup)
{
    error_ = true;
    errorCodeText_ = decimal(errorCode_, code);
    description_ = descriptionMarkup;
}

std::u16string ResultTemplate::Escape(std::u16string_view text)
{
    std::u16string markup;
    markup.reserve(text.size());
    for (char16_t c : text) {
        // A carriage return is written as a reference so that a parser's line-end normalisation
        // keeps it. Quotes stay as they are because only element text passes through here.
        const char16_t *reference = c == u'&' ? u"&amp;"
            : c == u'<'                       ? u"&lt;"
            : c == u'>'                       ? u"&gt;"
            : c == u'\r'                      ? u"&#13;"
                                              : nullptr;
        if (reference)
            markup += reference;
        else
            markup += c;
    }
    return markup;
}

std::unique_ptr<ResultTemplate> ResultTemplate::Prepare(MSXML6StoreBSTR &document)
{
    std::unique_ptr<ResultTemplate> prepared(new ResultTemplate);
    _bstr_t original;
    // The unmarked serialisation is kept for the round-trip check in GivesBack.
    if (!document.SelectNode(u"/*") || !document.GetDocumentXML(original))
        return nullptr;
    size_t present = 0;
    for (int slot = 0; slot < SlotCount; ++slot) {
        std::u16string text;
        // A slot whose element is absent gets no mark and stays out of places_.
        if (!settings::TextAt(document, kSlotPaths[slot], text))
            continue;
        prepared->present_[slot] = true;
        ++present;
        prepared->defaults_[slot] = Escape(text);
        // Each slot gets its own private-use character, so the split below can tell which slot a
        // mark belongs to. Prepare writes these marks into the document it is given.
        const char16_t mark[] = {static_cast<char16_t>(kFirstMark + slot), 0};
        document.SelectNode(u"/*");
        if (!document.SetTextAt(kSlotPaths[slot], mark))
            return nullptr;
    }
    _bstr_t marked;
    if (!document.GetDocumentXML(marked))
        return nullptr;

    const std::u16string_view text(marked.GetBSTR(), marked.length());
    std::u16string part;
    for (char16_t c : text) {
        if (c < kFirstMark || c >= kFirstMark + SlotCount) {
            part += c;
            continue;
        }
        // The text before a mark must end with the element's open tag: "<ImageSize>" gives an
        // openLength of 11 and an empty form of "<ImageSize/>".
        const size_t open = part.rfind(u'<');
        if (open == std::u16string::npos || part.back() != u'>')
            return nullptr;
        Place place {static_cast<Slot>(c - kFirstMark), part.size() - open, 0, {}};
        place.empty = part.substr(open, place.openLength - 1) + u"/>";
        prepared->parts_.push_back(std::move(part));
        prepared->places_.push_back(std::move(place));
        part.clear();
    }
    prepared->parts_.push_back(std::move(part));
    // The number of marks found must match the number of slots marked; otherwise the template is
    // refused.
    if (prepared->places_.size() != present)
        return nullptr;
    for (size_t i = 0; i < prepared->places_.size(); ++i) {
        const std::u16string &after = prepared->parts_[i + 1];
        const size_t close = after.find(u'>');
        // The text after each mark must open with the element's close tag; closeLength runs
        // through its '>'.
        if (!after.starts_with(u"</") || close == std::u16string::npos)
            return nullptr;
        prepared->places_[i].closeLength = close + 1;
    }
    // The last "</" of the final part is the document element's end tag, where errors and
    // PageWasBlank are inserted.
    const size_t endTag = prepared->parts_.back().rfind(u"</");
    if (endTag == std::u16string::npos)
        return nullptr;
    prepared->endTag_ = endTag;
    // Filling with a default-constructed Values must reproduce the original serialisation
    // character for character, or no template is returned.
    if (!prepared->GivesBack(std::u16string(original.GetBSTR(), original.length())))
        return nullptr;
    return prepared;
}

bool ResultTemplate::GivesBack(const std::u16string &original)
{
    std::u16string text;
    Append(text, Values());
    return text == original;
}

void ResultTemplate::Append(std::u16string &out, const Values &values) const
{
    using State = Values::State;
    // A bare slot is written as an empty element or left out. Its open tag is cut from the end of
    // the part before it and its close tag from the start of the part after it.
    auto bare = [&](size_t place) {
        const Slot slot = places_[place].slot;
        return values.states_[slot] == State::Removed
            || (values.states_[slot] == State::Text && values.texts_[slot].empty())
            || (values.states_[slot] == State::Template && defaults_[slot].empty());
    };
    for (size_t i = 0; i < parts_.size(); ++i) {
        std::u16string_view part = parts_[i];
        if (i > 0 && bare(i - 1))
            part.remove_prefix(places_[i - 1].closeLength);
        if (i < places_.size() && bare(i))
            part.remove_suffix(places_[i].openLength);
        if (i == places_.size()) {
            // endTag_ was measured in the untrimmed part; in the last part only a prefix can be
            // cut, so subtracting the cut keeps it on the end tag.
            const size_t endTag = endTag_ - (parts_[i].size() - part.size());
            out += part.substr(0, endTag);
            if (values.error_) {
                out += u"<ErrorCode>";
                out += values.errorCodeText_;
                out += u"</ErrorCode>";
                if (values.description_.empty()) {
                    out += u"<Description/>";
                } else {
                    out += u"<Description>";
                    out += values.description_;
                    out += u"</Description>";
                }
            }
            if (values.pageWasBlank_)
                out += u"<PageWasBlank/>";
            out += part.substr(endTag);
            break;
        }
        out += part;
        const Place &place = places_[i];
        switch (values.states_[place.slot]) {
        case State::Removed:
            break;
        case State::Text:
            // An empty text writes the empty-element form saved by Prepare in place of the cut
            // tags.
            out += values.texts_[place.slot].empty() ? std::u16string_view(place.empty)
                                                     : values.texts_[place.slot];
            break;
        case State::Template:
            out += defaults_[place.slot].empty() ? std::u16string_view(place.empty)
                                                 : std::u16string_view(defaults_[place.slot]);
            break;
        }
    }
}

BSTR ResultTemplate::Fill(const Values &values)
{
    // buffer_ is reused across fills. The returned BSTR is a new allocation that the caller frees
    // with SysFreeString.
    buffer_.clear();
    Append(buffer_, values);
    return SysAllocStringLen(buffer_.data(), static_cast<UINT>(buffer_.size()));
}
