#pragma once
// The host's command line: where the module is and the nine values the load call passes to it.
#include <QString>
#include <QStringList>
#include <optional>

struct HostOptions {
    QString modulePath;
    QString protocol;
    QString loginParam;
    QString server;
    QString user;
    QString credential;
    QString profile;
    QString filter;
    QString clientVersion;
    QString clientDate;

    // The last argument of the load call: client version and client date joined by ";".
    QString versionAndDate() const { return clientVersion + u';' + clientDate; }
};

struct HostOptionsResult {
    std::optional<HostOptions> options; // empty: stop with exitCode after printing `text`
    int exitCode = 0;
    QString text;    // help, or the error, for the terminal
    QString warning; // printed, but the host goes on
};

// Parses the arguments (argv, program name first). Reads the credential from the environment variable the
// options name, then removes that variable from the process environment so that no child inherits it.
HostOptionsResult ParseHostOptions(const QStringList& arguments);
