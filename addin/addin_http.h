#pragma once
// The add-in's own requests (libcurl): the entry-host lookup of the online service and the page
// icon download. Every request has a time limit and a cap on the answer; redirects are followed
// one at a time so that every address is checked before it is requested.
#include <QByteArray>
#include <QString>

#include <stdexcept>

class EAddinHttpError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The module's one-time start of the HTTP library's global state, safe from several threads at
// once; later calls do nothing. AddinServicesStarts tells how often it ran (once at most).
void StartAddinServices();
int AddinServicesStarts();

struct TAddinHttpLimits {
    static constexpr int MaxRedirects = 5;
    static constexpr qint64 MaxReplyBytes = 1024 * 1024;
    static constexpr qint64 MaxIconBytes = 1024 * 1024;
    static constexpr int TimeoutMs = 15000;
};

// Posts the form line "dummystr" to entryAddress + "/gethost" and follows the redirects of the
// answer; returns the target of the last one (empty when the answer carried none). Only https is
// spoken, on every hop, with the server's certificate checked (against caFile when it is set,
// else the system's authorities). Throws EAddinHttpError on a failed exchange, an HTTP error
// status, too many redirects or a reply over the cap.
QString LookUpServiceBase(const QString& entryAddress, const QString& caFile);

// GETs an http or https address (redirects followed, each checked by IconAddressRefusal); the
// body of a 200 answer within the icon cap, or nothing.
bool FetchIcon(const QString& address, QByteArray& bytes);
