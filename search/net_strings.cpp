#include "search/net_strings.h"

#include <algorithm>
#include <cstring>

int TWideStringStream::Read(char16_t* Buffer, int Count) {
    if (Count <= 0)
        return 0;
    const int64_t available = std::max<int64_t>(0, FData.size() - FPosition) / 2;
    const int n = int(std::min<int64_t>(Count, available));
    if (n > 0) {
        std::memcpy(Buffer, FData.constData() + FPosition, size_t(n) * 2);
        FPosition += int64_t(n) * 2;
    }
    return n;
}

int TWideStringStream::Write(const char16_t* Buffer, int Count) {
    if (Count <= 0)
        return 0;
    const int64_t end = FPosition + int64_t(Count) * 2;
    if (end > FData.size())
        FData.resize(end);
    std::memcpy(FData.data() + FPosition, Buffer, size_t(Count) * 2);
    FPosition = end;
    return Count;
}

int64_t TWideStringStream::Seek(TSeekOrigin Origin, int64_t Offset) {
    int64_t base = 0;
    if (Origin == TSeekOrigin::Current)
        base = FPosition;
    else if (Origin == TSeekOrigin::End)
        base = FData.size();
    FPosition = std::max<int64_t>(0, base + Offset * 2);
    return FPosition / 2;
}

void TWideStringStream::SetSize(int64_t Characters) {
    FData.resize(std::max<int64_t>(0, Characters) * 2);
    FPosition = std::min<int64_t>(FPosition, FData.size());
}

void TWideStringStream::WriteString(const QString& Text) {
    if (!Text.isEmpty())
        Write(reinterpret_cast<const char16_t*>(Text.utf16()), int(Text.size()));
}

TWideStringReader::TWideStringReader(const QString& Text) {
    FStream.SetSize(Text.size());
    FStream.WriteString(Text);
    FStream.Seek(TSeekOrigin::Beginning, 0);
}

int TWideStringReader::Peek() {
    char16_t c;
    if (FStream.Read(&c, 1) != 1)
        return -1;
    FStream.Seek(TSeekOrigin::Current, -1);
    return c;
}

int TWideStringReader::Read() {
    char16_t c;
    return FStream.Read(&c, 1) == 1 ? int(c) : -1;
}

int TWideStringReader::Read(char16_t* Buffer, int Index, int Count) {
    if (Index > 0)
        FStream.Seek(TSeekOrigin::Current, Index);
    return FStream.Read(Buffer, Count);
}

QString TWideStringReader::ReadToEnd() {
    const int64_t rest = std::max<int64_t>(0, FStream.Size() - FStream.Position());
    QString s(qsizetype(rest), Qt::Uninitialized);
    const int n = FStream.Read(reinterpret_cast<char16_t*>(s.data()), int(rest));
    s.truncate(n);
    return s;
}
