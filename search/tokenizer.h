#pragma once
// Tokens and tokenizers: the text of a field cut into lower-cased runs of letters with their
// offsets. Public API: stable (TToken, TTokenizer, TCharTokenizer, TLetterTokenizer,
// TLowerCaseTokenizer).
//
// Offsets count UTF-16 code units from the first character of the text, separators included. A
// code unit is a letter by its Unicode letter category, tested alone (IsWideLetter), so the halves
// of a surrogate pair separate words. A run of more than 255 letters is cut after 255.
#include "search/net_strings.h"

#include <QString>
#include <cstdint>
#include <memory>

class TToken {
public:
    TToken(const QString& Text, int32_t StartOffset, int32_t EndOffset)
        : FText(Text), FStartOffset(StartOffset), FEndOffset(EndOffset) {}
    // Replaces the text and keeps the offsets.
    void SetText(const QString& Text) { FText = Text; }
    const QString& Text() const { return FText; }
    int32_t StartOffset() const { return FStartOffset; }
    int32_t EndOffset() const { return FEndOffset; }

private:
    QString FText;
    int32_t FStartOffset;
    int32_t FEndOffset;
};

class TTokenizer {
public:
    explicit TTokenizer(TTextReader* Reader) : FReader(Reader) {}
    virtual ~TTokenizer() = default;
    // A new token, or none at the end of the text.
    virtual std::unique_ptr<TToken> NextToken() = 0;
    virtual void Close() {
        if (FReader)
            FReader->Close();
    }
    TTextReader* Reader() const { return FReader; }

protected:
    TTextReader* FReader; // not owned
};

class TCharTokenizer : public TTokenizer {
public:
    static constexpr int MaxWordLength = 255;
    static constexpr int IOBufferSize = 1024;

    using TTokenizer::TTokenizer;
    std::unique_ptr<TToken> NextToken() override;

protected:
    virtual char16_t Normalize(char16_t C) { return C; }
    virtual bool IsTokenChar(char16_t C) = 0;
    virtual bool IsAdditionalTokenChar(char16_t C) = 0;

private:
    int32_t FOffset = 0;
    int32_t FBufferIndex = 0;
    int32_t FDataLength = 0;
    char16_t FBuffer[MaxWordLength];
    char16_t FIOBuffer[IOBufferSize];
};

class TLetterTokenizer : public TCharTokenizer {
public:
    using TCharTokenizer::TCharTokenizer;

protected:
    bool IsTokenChar(char16_t C) override;
    bool IsAdditionalTokenChar(char16_t C) override { return false; }
};

class TLowerCaseTokenizer : public TLetterTokenizer {
public:
    using TLetterTokenizer::TLetterTokenizer;

protected:
    char16_t Normalize(char16_t C) override;
};
