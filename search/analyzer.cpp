#include "search/analyzer.h"

#include "search/search_errors.h"

TAnalyzer::TAnalyzer(const std::vector<TStemFilterClass>& FilterClasses) {
    FFilters.reserve(FilterClasses.size());
    for (const auto& make : FilterClasses)
        FFilters.push_back(make());
}

TAnalyzer::~TAnalyzer() {
    if (FTokenizing)
        EndTokinezation();
}

void TAnalyzer::CheckTokenizationState(bool ExpectTokenizing) const {
    if (!ExpectTokenizing && FTokenizing)
        throw InvalidOperationException(
            QStringLiteral("Токинезация не завершена - не вызван метод EndTokinezation"));
    if (ExpectTokenizing && !FTokenizing)
        throw InvalidOperationException(
            QStringLiteral("Токинезация не начата - не вызван метод BeginTokinezation"));
}

void TAnalyzer::BeginTokinezation(TTextReader* Reader) {
    CheckTokenizationState(false);
    FTokenizer = std::make_unique<TLowerCaseTokenizer>(Reader);
    FTokenizing = true;
}

void TAnalyzer::BeginTokinezation(const QString& Text) {
    CheckTokenizationState(false);
    FOwnReader = std::make_unique<TWideStringReader>(Text);
    BeginTokinezation(FOwnReader.get());
}

std::unique_ptr<TToken> TAnalyzer::NextToken() {
    CheckTokenizationState(true);
    std::unique_ptr<TToken> token = FTokenizer->NextToken();
    if (!token)
        return nullptr;
    QString word = token->Text();
    for (const auto& filter : FFilters) {
        word = filter->Stem(word);
        if (word.size() < 2)
            word.clear();
        if (word.isEmpty())
            break;
    }
    token->SetText(word);
    return token;
}

void TAnalyzer::EndTokinezation() {
    CheckTokenizationState(true);
    FTokenizer.reset();
    FTokenizing = false;
    FOwnReader.reset();
}
