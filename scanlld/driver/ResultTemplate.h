/*
 * ResultTemplate: the Result document of a piece as text, prepared once from the loaded
 * template document (with what the settings added to it) and filled per piece, so that a
 * piece costs no edit of a tree and no serialisation.
 *
 * Decisions:
 * - The text is the store's own serialisation of the document, split at the elements a piece
 *   writes. A value goes in as that serialisation writes text (see Escape), an empty value
 *   as the empty element, a removed one leaves its element out, and an element a piece does
 *   not write keeps the template's text: a filled template is byte for byte the document the
 *   store writes after the same edits.
 * - The elements a piece appends (ErrorCode, Description, PageWasBlank) go last in the
 *   document element, where appended children go.
 * - An element a piece writes that the document lacks stays out of every filled document, as
 *   a write to a missing node changes nothing; Has tells the writer, whose step then fails
 *   or goes on as that write's failure would.
 * - A document whose text the split can't give back as it stands is not prepared: the
 *   compiled-in template's elements each hold plain text.
 *
 * Ownership: owns its text. Thread rule: thread-bound (Fill reuses one buffer).
 */
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/oleaut/bstr.h"

class MSXML6StoreBSTR;

class ResultTemplate
{
public:
    /* The elements a piece writes. */
    enum Slot {
        EstimateLength,
        EstimateImageSize,
        Page,
        Image,
        Side,
        NumberOfLines,
        ScanMode,
        OverScan,
        BytesPerLine,
        XResolution,
        YResolution,
        DocumentSource,
        ImageSource,
        Stream,
        ImageSourceFrontSide,
        ImageSourceBackSide,
        StreamFrontSide,
        StreamBackSide,
        ImageFromTheStream,
        Pixels,
        Interleave,
        Alignment,
        Length,
        ImageSize,
        AddLines,
        LineOffset,
        Compression,
        LineOrder,
        PixelOrder,
        PixelGender,
        BitOrder,
        BitsPerPixel,
        Width,
        Left,
        Top,
        ByteOffset,
        NumberOfBytes,
        GammaApplied,
        SlotCount
    };

    /* What one piece writes. Texts are borrowed: they must outlive the Fill. */
    class Values
    {
    public:
        /* Text as the serialisation writes it (Escape), or a fixed word. */
        void set(Slot slot, std::u16string_view markup);
        void setNumber(Slot slot, long long value);
        void remove(Slot slot) { states_[slot] = State::Removed; }
        /* Appends ErrorCode with the code and Description with the (escaped) text. */
        void appendError(long long code, std::u16string_view descriptionMarkup);
        void appendPageWasBlank() { pageWasBlank_ = true; }

    private:
        friend class ResultTemplate;
        enum class State : unsigned char { Template, Text, Removed };
        std::array<State, SlotCount> states_ {};
        std::array<std::u16string_view, SlotCount> texts_ {};
        std::array<std::array<char16_t, 24>, SlotCount> numbers_ {};
        bool error_ = false;
        std::array<char16_t, 24> errorCode_ {};
        std::u16string_view errorCodeText_;
        std::u16string_view description_;
        bool pageWasBlank_ = false;
    };

    /* The template of the document (its cursor moves); null when it can't be prepared. */
    static std::unique_ptr<ResultTemplate> Prepare(MSXML6StoreBSTR &document);

    /* Whether the document has the slot's element. */
    bool Has(Slot slot) const { return present_[slot]; }

    /* The filled document as a new BSTR; null when out of memory. */
    BSTR Fill(const Values &values);

    /* Text as the store's serialisation writes it: &, <, > and carriage return as
     * references. */
    static std::u16string Escape(std::u16string_view text);

private:
    /* One element a piece writes, where it lies in the text. */
    struct Place {
        Slot slot;
        size_t openLength; /* "<Name>" at the end of the text before it */
        size_t closeLength; /* "</Name>" at the start of the text after it */
        std::u16string empty; /* "<Name/>" */
    };

    ResultTemplate() = default;
    /* The text after the split, for the values; false when it is not the text given. */
    bool GivesBack(const std::u16string &original);
    void Append(std::u16string &out, const Values &values) const;

    /* parts_[i] lies before places_[i]; the last part follows the last place. */
    std::vector<std::u16string> parts_;
    std::vector<Place> places_;
    /* Where the document element's end tag starts in the last part. */
    size_t endTag_ = 0;
    /* The template's own text of each element, as serialised. */
    std::array<std::u16string, SlotCount> defaults_;
    std::array<bool, SlotCount> present_ {};
    std::u16string buffer_;
};
