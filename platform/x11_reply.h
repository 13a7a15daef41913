#pragma once
// Small helpers for xcb replies and errors shared by the X11 host-window files.
#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>

template <class T> struct TFreeReply {
    void operator()(T* p) const { std::free(p); }
};
template <class T> using TReply = std::unique_ptr<T, TFreeReply<T>>;

// Receives a request's error so that it is freed rather than queued on the connection.
struct TErrorSink {
    xcb_generic_error_t* Error = nullptr;
    ~TErrorSink() { std::free(Error); }
};
inline xcb_generic_error_t** Sink(TErrorSink&& sink) {
    return &sink.Error;
}
