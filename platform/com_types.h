#pragma once
// The few COM result codes and records that the system's stream and service interfaces use.
#include <QString>
#include <cstdint>

using HRESULT = int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_UNEXPECTED = int32_t(0x8000FFFF);
constexpr HRESULT E_NOTIMPL = int32_t(0x80004001);
constexpr HRESULT E_INVALIDARG = int32_t(0x80070057);
constexpr HRESULT E_FAIL = int32_t(0x80004005);
constexpr HRESULT STG_E_INVALIDPOINTER = int32_t(0x80030009);
constexpr HRESULT STG_E_READFAULT = int32_t(0x8003001E);
constexpr HRESULT STG_E_WRITEFAULT = int32_t(0x8003001D);
inline bool SUCCEEDED(HRESULT hr) {
    return hr >= 0;
}
inline bool FAILED(HRESULT hr) {
    return hr < 0;
}

constexpr uint32_t STGTY_STREAM = 2;
// LOCKTYPE's LOCK_WRITE; glibc's <fcntl.h> takes that name for a macro.
constexpr uint32_t COM_LOCK_WRITE = 1;
constexpr uint32_t STREAM_SEEK_SET = 0;
constexpr uint32_t STREAM_SEEK_CUR = 1;
constexpr uint32_t STREAM_SEEK_END = 2;

struct TFileTime {
    uint32_t dwLowDateTime = 0;
    uint32_t dwHighDateTime = 0;
};

// The stream status record (72 bytes on Windows); the name pointer is never set here.
struct TStatStg {
    const char16_t* pwcsName = nullptr;
    uint32_t type = 0;
    uint64_t cbSize = 0;
    TFileTime mtime;
    TFileTime ctime;
    TFileTime atime;
    uint32_t grfMode = 0;
    uint32_t grfLocksSupported = 0;
    uint8_t clsid[16] = {};
    uint32_t grfStateBits = 0;
    uint32_t reserved = 0;
};

// A COM-like byte stream: what GDI+ and COM consumers read pictures and pages from.
class IStream {
public:
    virtual ~IStream() = default;
    virtual HRESULT Read(void* pv, uint32_t cb, uint32_t* pcbRead) = 0;
    virtual HRESULT Write(const void* pv, uint32_t cb, uint32_t* pcbWritten) = 0;
    virtual HRESULT Seek(int64_t move, uint32_t origin, uint64_t* newPosition) = 0;
    virtual HRESULT Stat(TStatStg* statstg, uint32_t grfStatFlag) = 0;
};
