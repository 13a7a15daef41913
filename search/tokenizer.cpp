#include "search/tokenizer.h"

#include "search/global_code.h"

std::unique_ptr<TToken> TCharTokenizer::NextToken() {
    int length = 0;
    int32_t start = FOffset;
    for (;;) {
        ++FOffset;
        if (FBufferIndex >= FDataLength) {
            FDataLength = FReader ? FReader->Read(FIOBuffer, 0, IOBufferSize) : 0;
            FBufferIndex = 0;
        }
        if (FDataLength <= 0) {
            if (length > 0)
                break;
            return nullptr;
        }
        const char16_t c = FIOBuffer[FBufferIndex++];
        if (IsTokenChar(c) || IsAdditionalTokenChar(c)) {
            if (length == 0)
                start = FOffset - 1;
            FBuffer[length++] = Normalize(c);
            if (length == MaxWordLength)
                break;
        } else if (length > 0) {
            break;
        }
    }
    return std::make_unique<TToken>(CharArrayToWideStr(FBuffer, 0, length), start, start + length);
}

bool TLetterTokenizer::IsTokenChar(char16_t C) {
    return IsWideLetter(C);
}

char16_t TLowerCaseTokenizer::Normalize(char16_t C) {
    return WideLowerChar(C);
}
