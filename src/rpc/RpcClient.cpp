/*
 * Turns request and answer exchanges over one WebSocket into plain blocking calls. A public method
 * builds a request map and hands it to Impl::call, which numbers, encodes and sends it, then runs
 * a local event loop until an answer, an error, a lost connection or the time limit ends the wait.
 * Incoming bytes reach onMessage, which decodes a frame, finds the waiting request by its id and
 * passes the frame to that request's lambda; the lambda stores what it needs in locals of the
 * public method. Outcomes are recorded through finish, where the first one wins. connectTo has to
 * succeed before the other requests, and sends its own greeting through the same path.
 */
#include "rpc/RpcClient.h"

#include "rpc/RowSink.h"
#include "rpc/RpcCodec.h"
#include "rpc/RpcMessages.h"
#include <QEventLoop>
#include <QHash>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QThread>
#include <QTimer>
#include <QWebSocket>
#include <exception>

namespace rpc {

namespace {

const QString kNotConnected = QStringLiteral("No hay conexión con el servidor de aplicaciones.");

QString lostText(const QString& why) {
    return QStringLiteral("Se perdió la conexión con el servidor de aplicaciones: %1").arg(why);
}

const QString kOtherThread = QStringLiteral(
    "La conexión con el servidor de aplicaciones pertenece a otro hilo; no se llama desde éste.");
const QString kNested = QStringLiteral(
    "La conexión con el servidor de aplicaciones espera la respuesta de otra llamada; no se hace una llamada "
    "dentro de ella.");

// Rounds up, so that a limit below one second does not read as 0: 200 ms gives (200 + 999) / 1000
// = 1, and 1500 ms gives 2.
QString timeoutText(int ms) {
    return QStringLiteral("El servidor de aplicaciones no respondió en %1 segundos.").arg((ms + 999) / 1000);
}

} // namespace

struct RpcClient::Impl {
    // One request waiting for its answer. onFrame sees every frame of the answer and returns true when the
    // answer is complete.
    struct Pending {
        std::function<bool(const Frame&)> onFrame;
        // Null except while wait runs its loop. An outcome that arrives earlier just sets done,
        // which wait tests before it starts a loop.
        QEventLoop* loop = nullptr;
        bool done = false;
        // Empty means success: call looks at this text to choose between a result and an error.
        QString error;
    };

    std::unique_ptr<QWebSocket> socket;
    // The pointers lead to Pending objects on the stack of call, which removes its entry before it
    // returns. Nothing here owns them.
    QHash<qint64, Pending*> pending;
    // Not reset by a reconnect, so a late answer to an earlier request cannot match the id of a
    // newer one.
    qint64 nextId = 1;
    bool connected = false;
    // Why the connection went. onLost sets it, and call gives it to later callers in place of the
    // general text until connectTo or disconnect clears it.
    QString lostError;
    // Kept after a disconnect; the next successful greeting replaces it.
    QString serverDescription;
    // Milliseconds, used when a call passes 0. If this is 0 too, wait starts no timer and the call
    // has no limit.
    int defaultTimeout = 120000;
    QList<QSslCertificate> trusted;
    // The thread that made the client: its socket lives there and only there may it be used.
    QThread* owner = QThread::currentThread();
    // Calls waiting for their answer. The wait runs an event loop in which a timer or a socket handler may
    // try a call of its own: that one is refused instead of nested inside the first.
    int waiting = 0;

    // The first outcome stays. An answer that comes after the time limit does not erase the
    // timeout error, and a connection lost after a complete answer does not turn that answer into
    // a failure.
    void finish(Pending* p, const QString& error = QString()) {
        if (p->done)
            return;
        p->done = true;
        p->error = error;
        if (p->loop)
            p->loop->quit();
    }

    void failAll(const QString& error) {
        // Works on a copy of the pointers. The entries stay in the table until each call returns
        // from its wait and removes its own.
        const auto all = pending.values();
        for (Pending* p : all)
            finish(p, error);
    }

    void onLost(const QString& why) {
        // A socket that fails while still opening can report a disconnect too. Nothing was
        // connected and nothing waits then, so no loss is recorded and connectTo reports the
        // failure itself.
        if (!connected && lostError.isEmpty() && pending.isEmpty())
            return;
        connected = false;
        lostError = lostText(why);
        failAll(lostError);
    }

    void onMessage(const QByteArray& bytes) {
        auto decoded = decodeFrame(bytes);
        if (!decoded) {
            // The stream can no longer be trusted: end it so that no call waits for an answer that never
            // comes.
            onLost(QStringLiteral("respuesta no válida: %1").arg(decoded.error()));
            socket->abort();
            return;
        }
        const Frame& frame = decoded.value();
        Pending* p = pending.value(frameId(frame.head));
        if (!p || p->done)
            return; // the answer to a request that timed out
        QString code, message;
        // An error frame ends the request whatever it has collected so far. The code stands in for
        // an empty message, because call would take an empty error text for success.
        if (isErrorFrame(frame.head, &code, &message)) {
            finish(p, message.isEmpty() ? code : message);
            return;
        }
        bool complete = true;
        // The handler may run a caller's RowSink, which is allowed to throw. The exception becomes
        // the error of the call here, because Qt does not support exceptions passing through its
        // event loop.
        try {
            complete = p->onFrame(frame);
        } catch (const std::exception& e) {
            finish(p, QString::fromUtf8(e.what()));
            return;
        }
        if (complete)
            finish(p);
    }

    // Sends one request and waits for its whole answer; onFrame collects it.
    zb::Result<void> call(QVariantMap request, int timeoutMs, std::function<bool(const Frame&)> onFrame) {
        // The thread is tested before anything else: waiting and connected are plain fields
        // without a lock, while owner does not change after construction.
        if (QThread::currentThread() != owner)
            return zb::Error{kOtherThread};
        if (waiting > 0)
            return zb::Error{kNested};
        if (!connected || !socket)
            return zb::Error{lostError.isEmpty() ? kNotConnected : lostError};
        const qint64 id = nextId++;
        request.insert(QStringLiteral("id"), id);
        // Encoding and size are checked before the request is registered, so a failure here leaves
        // no pending entry behind; just the id is spent.
        auto bytes = encodeCbor(request);
        if (!bytes)
            return zb::Error{bytes.error()};
        if (bytes->size() > kMaxMessageBytes)
            return zb::Error{QStringLiteral("La petición supera el tamaño máximo de mensaje (%1 MiB).")
                                 .arg(kMaxMessageBytes / (1024 * 1024))};
        // Registered before sending: if the send itself brings a loss to light, failAll finds this
        // entry and marks it done, and wait then returns at once.
        Pending p;
        p.onFrame = std::move(onFrame);
        pending.insert(id, &p);
        socket->sendBinaryMessage(bytes.value());
        ++waiting;
        wait(&p, timeoutMs == 0 ? defaultTimeout : timeoutMs);
        --waiting;
        // p dies with this function, so its address must leave the table on every path past the
        // wait.
        pending.remove(id);
        if (!p.error.isEmpty())
            return zb::Error{p.error};
        return {};
    }

    // The limit covers the whole answer, since the timer is started once and not again for each
    // frame. With the default of 120000 ms, all packets of a large result must be in within two
    // minutes. A limit of zero or less starts no timer.
    void wait(Pending* p, int timeoutMs) {
        if (p->done)
            return;
        QEventLoop loop;
        QTimer timer;
        if (timeoutMs > 0) {
            timer.setSingleShot(true);
            QObject::connect(&timer, &QTimer::timeout, &loop,
                             [this, p, timeoutMs] { finish(p, timeoutText(timeoutMs)); });
            timer.start(timeoutMs);
        }
        // From here finish can end the loop. The pointer is cleared afterwards because the loop is
        // a local of this function.
        p->loop = &loop;
        // User input waits until the answer is in, so that no handler of the caller runs in the middle of
        // its own call; timers and sockets keep running.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        p->loop = nullptr;
    }
};

RpcClient::RpcClient() : m_impl(std::make_unique<Impl>()) {}

// The socket's handlers hold a reference to Impl, so they must be cut before Impl is destroyed.
RpcClient::~RpcClient() {
    disconnect();
}

// Opens the socket in a loop of its own, then sends the greeting through call. The limit applies
// to each of the two steps, so 10000 ms can add up to about 20 seconds. With 0, opening has no
// limit and the greeting uses the default one.
zb::Result<void> RpcClient::connectTo(const QUrl& url, int timeoutMs) {
    if (QThread::currentThread() != m_impl->owner)
        return zb::Error{kOtherThread};
    if (m_impl->waiting > 0)
        return zb::Error{kNested};
    // The old connection is given up first, even when the new address then turns out not to be
    // valid.
    disconnect();
    if (!url.isValid() || (url.scheme() != QLatin1String("ws") && url.scheme() != QLatin1String("wss")))
        return zb::Error{
            QStringLiteral("Dirección del servidor de aplicaciones no válida: %1").arg(url.toString())};
    Impl& d = *m_impl;
    d.lostError.clear();
    d.socket = std::make_unique<QWebSocket>();
    d.socket->setMaxAllowedIncomingMessageSize(quint64(kMaxMessageBytes));
    // The certificates are added to those of the default configuration rather than replacing them.
    if (!d.trusted.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(d.trusted);
        d.socket->setSslConfiguration(tls);
    }
    QWebSocket* s = d.socket.get();
    // These two handlers serve the socket for its whole life, until disconnect cuts them. The ones
    // connected further down have the local loop as their context and go away with it, which
    // matters because they refer to locals.
    QObject::connect(s, &QWebSocket::binaryMessageReceived, s, [&d](const QByteArray& b) { d.onMessage(b); });
    QObject::connect(s, &QWebSocket::disconnected, s, [&d, s] {
        d.onLost(s->errorString().isEmpty() ? QStringLiteral("el servidor cerró la conexión")
                                            : s->errorString());
    });

    QEventLoop loop;
    QTimer timer;
    QString error;
    bool opened = false;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        error = QStringLiteral("Tiempo de espera agotado al conectar.");
        loop.quit();
    });
    QObject::connect(s, &QWebSocket::connected, &loop, [&] {
        opened = true;
        loop.quit();
    });
    QObject::connect(s, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), &loop, [&] {
        error = s->errorString();
        loop.quit();
    });
    // Keeps a text that the error or timeout handler has already set, as it tells more than the
    // disconnect that follows.
    QObject::connect(s, &QWebSocket::disconnected, &loop, [&] {
        if (error.isEmpty())
            error = s->errorString();
        loop.quit();
    });
    if (timeoutMs > 0)
        timer.start(timeoutMs);
    s->open(url);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // With the socket gone and lostError empty, a later call answers that there is no connection.
    if (!opened) {
        d.socket->abort();
        d.socket.reset();
        return zb::Error{QStringLiteral("No se pudo conectar con el servidor de aplicaciones %1: %2")
                             .arg(url.toString(), error)};
    }
    // Must be set before the greeting, because call refuses to send while it is false. isConnected
    // therefore already answers true while the greeting waits.
    d.connected = true;

    QVariantMap reply;
    auto result = d.call({{QStringLiteral("op"), QStringLiteral("hello")},
                          {QStringLiteral("version"), kProtocolVersion},
                          {QStringLiteral("client"), QStringLiteral("ZBrunal 1.0")}},
                         timeoutMs, [&reply](const Frame& f) {
                             reply = f.head;
                             return true;
                         });
    // Without an accepted greeting the connection is not kept. The error text is already in
    // result, so it survives disconnect clearing lostError.
    if (!result) {
        disconnect();
        return result;
    }
    // A reply without a version converts to 0 and is compared like any other number.
    if (reply.value(QStringLiteral("version")).toInt() != kProtocolVersion) {
        disconnect();
        return zb::Error{QStringLiteral("El servidor de aplicaciones habla otra versión del protocolo (%1).")
                             .arg(reply.value(QStringLiteral("version")).toString())};
    }
    d.serverDescription = reply.value(QStringLiteral("server")).toString();
    return {};
}

// Does nothing without a socket, so it may be called repeatedly. A call still waiting ends with
// the text for no connection.
void RpcClient::disconnect() {
    Impl& d = *m_impl;
    if (!d.socket)
        return;
    d.connected = false;
    d.failAll(kNotConnected);
    QWebSocket* s = d.socket.get();
    // Cut before close, so that a close asked for on this side does not come back through onLost
    // as a lost connection.
    QObject::disconnect(s, nullptr, nullptr, nullptr);
    s->close();
    // The socket may still be delivering a signal up the stack: let its thread delete it.
    d.socket.release()->deleteLater();
    d.lostError.clear();
}

bool RpcClient::isBusy() const {
    return m_impl->waiting > 0;
}

bool RpcClient::isConnected() const {
    return m_impl->connected;
}

QString RpcClient::serverDescription() const {
    return m_impl->serverDescription;
}

void RpcClient::setDefaultTimeout(int ms) {
    m_impl->defaultTimeout = ms;
}

zb::Result<void> RpcClient::addTrustedCertificates(const QString& pemFile) {
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(pemFile, QSsl::Pem);
    if (certificates.isEmpty())
        return zb::Error{QStringLiteral("No se encontraron certificados en %1.").arg(pemFile)};
    // connectTo reads this list when it creates a socket, so certificates added while connected
    // take effect with the next connection.
    m_impl->trusted.append(certificates);
    return {};
}

// The answer is a single frame holding the result and the arguments as they stand after the call.
zb::Result<InvokeResult> RpcClient::invoke(const QString& method, const zb::VarArray& args, int timeoutMs) {
    InvokeResult out;
    QString bad;
    auto result = m_impl->call({{QStringLiteral("op"), QStringLiteral("invoke")},
                                {QStringLiteral("method"), method},
                                {QStringLiteral("args"), args}},
                               timeoutMs, [&](const Frame& frame) {
                                   const QVariantMap& f = frame.head;
                                   const QVariant a = f.value(QStringLiteral("args"));
                                   // toList would turn a missing entry into an empty list
                                   // unnoticed, so the type is tested. A method without arguments
                                   // still has to answer with an empty list.
                                   if (a.metaType().id() != QMetaType::QVariantList)
                                       bad = QStringLiteral("Respuesta de %1 sin argumentos.").arg(method);
                                   out.result = f.value(QStringLiteral("result"));
                                   out.args = a.toList();
                                   return true;
                               });
    if (!result)
        return zb::Error{result.error()};
    if (!bad.isEmpty())
        return zb::Error{bad};
    return out;
}

// The answer is a series of frames: one with the fields, any number of packets of rows, and an end
// frame. haveFields and received carry the state between runs of the lambda. The collector is used
// when the caller gives no sink.
zb::Result<DataPacket> RpcClient::open(const QString& provider, const QString& commandText,
                                       const ParamList& params, RowSink* sink) {
    DataPacket all;
    RowCollector collector(&all);
    RowSink& out = sink ? *sink : collector;
    bool haveFields = false;
    qint64 received = 0;
    QString bad;
    const QString malformed = QStringLiteral("Respuesta no válida al abrir %1").arg(provider);
    auto result =
        m_impl->call({{QStringLiteral("op"), QStringLiteral("open")},
                      {QStringLiteral("provider"), provider},
                      {QStringLiteral("command"), commandText},
                      {QStringLiteral("params"), paramsToWire(params)}},
                     0, [&](const Frame& frame) {
                         const QVariantMap& f = frame.head;
                         if (f.contains(QStringLiteral("fields")) && !haveFields) {
                             auto fields = fieldsFromWire(f.value(QStringLiteral("fields")));
                             if (!fields) {
                                 bad = fields.error();
                                 // True ends the wait at once. Frames of this answer that still
                                 // arrive are dropped by onMessage, and the text in bad is
                                 // returned after the wait.
                                 return true;
                             }
                             all.fields = fields.value();
                             haveFields = true;
                             out.fields(all.fields);
                             return false;
                         }
                         if (frame.hasRows && haveFields) {
                             // The rows are a view of the message being handled, so they must be
                             // decoded before this lambda returns. Values reach the sink as they
                             // are read: after an error it may hold earlier rows and part of one.
                             auto rows = decodeRows(frame.rows, int(all.fields.size()), out);
                             if (!rows) {
                                 bad = QStringLiteral("%1: %2").arg(malformed, rows.error());
                                 return true;
                             }
                             received += rows.value();
                             out.endPacket();
                             return false;
                         }
                         // The end frame, with as many rows as came before it.
                         const QVariant count = f.value(QStringLiteral("count"));
                         // Whatever fits neither case above lands here, including rows that come
                         // before the fields. The count is optional; after packets of 500, 500 and
                         // 20 rows, a count of 1020 is accepted and 1000 is not.
                         if (!haveFields || frame.hasRows || !f.value(QStringLiteral("end")).toBool() ||
                             (count.isValid() && count.toLongLong() != received))
                             bad = malformed + QLatin1Char('.');
                         return true;
                     });
    if (!result)
        return zb::Error{result.error()};
    if (!bad.isEmpty())
        return zb::Error{bad};
    return all;
}

// An answer without the affected entry gives 0 rows, not an error.
zb::Result<int> RpcClient::execute(const QString& provider, const QString& commandText,
                                   const ParamList& params) {
    int affected = 0;
    auto result = m_impl->call({{QStringLiteral("op"), QStringLiteral("execute")},
                                {QStringLiteral("provider"), provider},
                                {QStringLiteral("command"), commandText},
                                {QStringLiteral("params"), paramsToWire(params)}},
                               0, [&](const Frame& f) {
                                   affected = f.head.value(QStringLiteral("affected")).toInt();
                                   return true;
                               });
    if (!result)
        return zb::Error{result.error()};
    return affected;
}

// Errors come from two levels: result holds a failed exchange or the server's error frame, and out
// holds what applyResultFromWire makes of the answer. The empty error that out starts with is
// replaced by the first frame.
zb::Result<ApplyResult> RpcClient::apply(const QString& provider, const QString& commandText,
                                         const Delta& delta, int maxErrors) {
    zb::Result<ApplyResult> out = zb::Error{QString()};
    auto result = m_impl->call({{QStringLiteral("op"), QStringLiteral("apply")},
                                {QStringLiteral("provider"), provider},
                                {QStringLiteral("command"), commandText},
                                {QStringLiteral("delta"), deltaToWire(delta)},
                                {QStringLiteral("maxErrors"), maxErrors}},
                               0, [&](const Frame& f) {
                                   out = applyResultFromWire(f.head);
                                   return true;
                               });
    if (!result)
        return zb::Error{result.error()};
    return out;
}

} // namespace rpc
