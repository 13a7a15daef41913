#pragma once
// Broadcasts to the other running programs of the same user.
//
// Every program that listens has one local socket "<pid>.sock" in the per-user broadcast folder
// (UserRuntimeDir()/quarn-broadcast). A broadcast connects to each of those sockets and sends the
// message (id, wParam, lParam); the receiver posts it to its own top-level windows.
//
// Trust: the runtime folder and the broadcast folder must belong to the user and be closed to
// everybody else (mode 0700; a folder that is not is refused with a log line). A sender only
// connects to entries that are sockets owned by the user and accepts the peer only when the
// kernel reports the user's id for it (SO_PEERCRED); a listener does the same for every incoming
// connection. So neither another user's process nor a file planted in the folder is ever talked
// to or listened to. Only registered message ids (0xC000..0xFFFF) travel; anything else received
// is dropped.
#include "platform/window_messages.h"

#include <QString>

// The broadcast folder, created (0700) when missing; empty when it is missing or not private.
QString BroadcastFolder();

// Sends the message to every listening program of the user except this process. Needs no event
// loop or application object (the start-up guard broadcasts before either exists). Returns the
// number of programs reached.
int SendBroadcastToOtherPrograms(UINT msg, WPARAM wParam, LPARAM lParam);

// Makes PostMessage(HWND_BROADCAST, ...) also reach the user's other programs.
void InstallBroadcastForwarder();

// Starts listening for broadcasts of the user's other programs (needs the QCoreApplication; the
// messages are posted to this process's top-level windows on the main thread). False when the
// folder is not private or the socket cannot be made.
bool StartBroadcastListener();
void StopBroadcastListener(); // also removes this process's socket
// The socket this process listens on (empty while not listening).
QString BroadcastListenerPath();
