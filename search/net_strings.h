#pragma once
// Character readers over text. Public API: stable.
//
// TWideStringStream keeps two-byte characters in an owned in-memory byte stream and counts
// positions, sizes and transfers in characters. TWideStringReader reads a Unicode text through it.
#include <QByteArray>
#include <QString>
#include <cstdint>

enum class TSeekOrigin { Beginning, Current, End };

class TWideStringStream {
public:
    TWideStringStream() = default;
    int64_t Position() const { return FPosition / 2; }
    int64_t Size() const { return FData.size() / 2; }
    // Characters moved (Count x 2 bytes at most).
    virtual int Read(char16_t* Buffer, int Count);
    virtual int Write(const char16_t* Buffer, int Count);
    // New position in characters; the byte offset is Offset x 2.
    virtual int64_t Seek(TSeekOrigin Origin, int64_t Offset);
    void SetSize(int64_t Characters);
    void WriteString(const QString& Text);
    virtual ~TWideStringStream() = default;

private:
    QByteArray FData;
    int64_t FPosition = 0; // bytes
};

class TTextReader {
public:
    virtual ~TTextReader() = default;
    virtual void Close() {}
    // The next character without moving, or -1 at the end.
    virtual int Peek() = 0;
    // One character, or -1 at the end.
    virtual int Read() = 0;
    // Moves Index characters forward, then copies up to Count characters to the start of Buffer;
    // returns the number copied (0 at the end).
    virtual int Read(char16_t* Buffer, int Index, int Count) = 0;
    virtual int ReadBlock(char16_t* Buffer, int Index, int Count) { return Read(Buffer, Index, Count); }
    virtual QString ReadToEnd() = 0;
};

class TWideStringReader : public TTextReader {
public:
    explicit TWideStringReader(const QString& Text);
    void Close() override {}
    int Peek() override;
    int Read() override;
    int Read(char16_t* Buffer, int Index, int Count) override;
    QString ReadToEnd() override;

private:
    TWideStringStream FStream;
};
