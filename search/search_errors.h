#pragma once
// Error classes of the full-text index. Public API: stable.
//
// Each is a plain error with a message and nothing else; the message is kept as Unicode text and
// what() gives it in UTF-8.
#include <QByteArray>
#include <QString>
#include <exception>

class ESearchError : public std::exception {
public:
    explicit ESearchError(const QString& Message) : FMessage(Message), FUtf8(Message.toUtf8()) {}
    const QString& Message() const noexcept { return FMessage; }
    const char* what() const noexcept override { return FUtf8.constData(); }

private:
    QString FMessage;
    QByteArray FUtf8;
};

// A bad argument.
class ArgumentException : public ESearchError {
public:
    using ESearchError::ESearchError;
};

// A missing argument.
class ArgumentNullException : public ESearchError {
public:
    using ESearchError::ESearchError;
};

// An operation that the object's state does not allow.
class InvalidOperationException : public ESearchError {
public:
    using ESearchError::ESearchError;
};
