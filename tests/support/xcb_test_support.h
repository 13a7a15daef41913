#pragma once
// Small X11 helpers for tests that talk to an X server through xcb themselves.
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

// The atom of a name, made when the server has none yet; 0 when the server does not answer.
inline uint32_t InternAtom(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const uint32_t atom = r ? r->atom : 0;
    std::free(r);
    return atom;
}
