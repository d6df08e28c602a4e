/*
 * Queues the frames of one connection and answers them in turn: serveWaiting takes the head, serve
 * decodes it and claims a database place, dispatch picks the operation, and the operation sends
 * its answer frames through send. A successful hello has to come before the other operations.
 * Failures travel as exceptions up to serve, which turns them into an error frame, except
 * ClientGone, which is only logged. The database place outlives the request and goes back after an
 * idle time or in finish. Sending blocks this thread while the client leaves too much unread.
 */
#include "ConnectionWorker.h"

#include "ProviderCalls.h"
#include "RequestError.h"
#include "ServerLog.h"
#include "rpc/RpcCodec.h"
#include "rpc/RpcMessages.h"
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTimer>

namespace zbs {

namespace {

QString textKey(const QVariantMap& request, const char* key) {
    const QVariant v = request.value(QLatin1String(key));
    // A missing key gives an invalid QVariant, whose type is not QString either, so absent and
    // wrongly typed values are refused alike.
    if (v.metaType().id() != QMetaType::QString)
        throw RequestError(rpc::err::malformed,
                           QStringLiteral("Falta el texto '%1' en la petición.").arg(QLatin1String(key)));
    return v.toString();
}

QString optionalText(const QVariantMap& request, const char* key) {
    const QVariant v = request.value(QLatin1String(key));
    // An absent field reads as a null QString instead of an error; a value of another type is
    // still refused below.
    if (zb::VarIsEmptyOrNull(v))
        return QString();
    if (v.metaType().id() != QMetaType::QString)
        throw RequestError(
            rpc::err::malformed,
            QStringLiteral("El campo '%1' de la petición debe ser un texto.").arg(QLatin1String(key)));
    return v.toString();
}

rpc::ParamList paramsOf(const QVariantMap& request) {
    auto params = rpc::paramsFromWire(request.value(QStringLiteral("params")));
    if (!params)
        throw RequestError(rpc::err::malformed, params.error());
    return params.value();
}

// The client has gone: what it asked for is dropped, unanswered.
struct ClientGone : std::exception {
    const char* what() const noexcept override { return "client gone"; }
};

// Throws instead of returning null, so callers use the reference without a test.
const ProviderSpec& providerOf(const QVariantMap& request) {
    const QString name = textKey(request, "provider");
    const ProviderSpec* p = findProvider(name);
    if (!p)
        throw RequestError(
            rpc::err::unknownProvider,
            QStringLiteral("El proveedor %1 no existe en el servidor de aplicaciones.").arg(name));
    return *p;
}

} // namespace

ConnectionWorker::ConnectionWorker(const ServerConfig& config, const MethodRegistry& registry,
                                   int connectionId, const QString& peer,
                                   std::shared_ptr<ConnectionChannel> channel,
                                   std::function<void(QByteArray)> post, std::function<void()> closeSocket,
                                   std::function<void(bool)> loginChanged)
    : m_registry(registry), m_channel(channel), m_session(config, connectionId, peer, channel),
      m_post(std::move(post)), m_closeSocket(std::move(closeSocket)),
      m_loginChanged(std::move(loginChanged)) {}

// Does the same as an idle timeout: the places go back to the shared semaphores along with the
// connection.
void ConnectionWorker::finish() {
    giveDatabasePlaceBack();
}

// A place of places within the wait; stops waiting when the client has gone.
bool ConnectionWorker::acquire(QSemaphore& places) const {
    QDeadlineTimer deadline(m_session.config().databaseWaitMs);
    for (;;) {
        if (m_channel->isClientGone())
            throw ClientGone();
        // Waits in slices of at most 100 ms, so that a client's departure is noticed between them.
        // With a databaseWaitMs of 250 the tries last about 100, 100 and 50 ms before the result
        // is false.
        if (places.tryAcquire(1, int(qMin<qint64>(100, deadline.remainingTime()))))
            return true;
        if (deadline.hasExpired())
            return false;
    }
}

void ConnectionWorker::takeDatabasePlace() {
    // A place kept from an earlier request serves this one too.
    if (m_holdsDatabasePlace)
        return;
    const ServerConfig& config = m_session.config();
    const QString busy =
        QStringLiteral("El servidor atiende demasiadas sesiones a la vez; intente de nuevo.");
    // Sessions not logged in yet (a login at work) hold few of the places, so that a flood of logins leaves
    // the others to the users who are in.
    if (!m_session.loggedIn && !m_holdsLoginPlace) {
        if (!acquire(*config.loginDatabaseSessions))
            throw RequestError(rpc::err::database, busy);
        m_holdsLoginPlace = true;
    }
    bool placed = false;
    try {
        placed = acquire(*config.databaseSessions);
    } catch (...) {
        // The login place goes back on both failures, when the client leaves during the wait and
        // when the wait runs out. Otherwise a session without a database place would keep one of
        // the few login places from others.
        giveLoginPlaceBack();
        throw;
    }
    if (!placed) {
        giveLoginPlaceBack();
        throw RequestError(rpc::err::database, busy);
    }
    m_holdsDatabasePlace = true;
}

// Does nothing when no login place is held, so the failure paths, invoke and giveDatabasePlaceBack
// can call it without asking; the flag keeps the semaphore from being released twice.
void ConnectionWorker::giveLoginPlaceBack() {
    if (m_holdsLoginPlace)
        m_session.config().loginDatabaseSessions->release();
    m_holdsLoginPlace = false;
}

void ConnectionWorker::giveDatabasePlaceBack() {
    if (m_idle)
        m_idle->stop();
    // The connection is closed before the place is released, so that the next holder of the place
    // does not open its own while this one still counts.
    m_session.database().closeThreadConnection();
    if (m_holdsDatabasePlace)
        m_session.config().databaseSessions->release();
    m_holdsDatabasePlace = false;
    giveLoginPlaceBack();
}

void ConnectionWorker::handle(const QByteArray& frame) {
    // While the head is parked a new frame is only queued: serveWaiting returns at once, and the
    // timer takes up the queue later.
    m_waiting.enqueue(frame);
    serveWaiting();
}

void ConnectionWorker::serveWaiting() {
    while (!m_parked && !m_waiting.isEmpty()) {
        // The frame stays at the head while it is served, because a parked one is served again
        // from there.
        const QByteArray& frame = m_waiting.head();
        // The requests of a client that has gone are dropped unserved.
        const qint64 wait = m_channel->isClientGone() ? 0 : serve(frame);
        if (wait > 0) {
            // Waits on a timer, not a sleep: the thread stays free to end the connection meanwhile.
            m_parked = true;
            // With this as the context object, the call is dropped if the worker is destroyed
            // before the time is up.
            QTimer::singleShot(int(wait), this, [this] {
                m_parked = false;
                serveWaiting();
            });
            return;
        }
        // Counted off before the dequeue, since frame refers to the head of the queue and would
        // dangle after it. Dropped requests are counted off here as well.
        m_channel->requestServed(frame.size());
        m_waiting.dequeue();
    }
}

// Gives 0 for a request that is over, whether answered, failed or dropped; a positive wait comes
// only from waitBefore in invoke. A frame that waited starts again from decoding, and each pass is
// logged and recorded as a call of its own.
qint64 ConnectionWorker::serve(const QByteArray& frame) {
    QElapsedTimer timer;
    timer.start();
    // Both are filled in as decoding proceeds, so that the error frame and the log line carry what
    // was read so far: id 0 and "?" for a frame that does not decode.
    qint64 id = 0;
    QString op = QStringLiteral("?");
    Outcome outcome;
    try {
        auto decoded = rpc::decodeCbor(frame);
        if (!decoded)
            throw RequestError(rpc::err::malformed, decoded.error());
        if (decoded->metaType().id() != QMetaType::QVariantMap)
            throw RequestError(rpc::err::malformed, QStringLiteral("El mensaje no es un mapa CBOR."));
        const QVariantMap request = decoded->toMap();
        id = rpc::frameId(request);
        if (id < 0) {
            id = 0;
            throw RequestError(rpc::err::malformed, QStringLiteral("Falta el número de petición (id)."));
        }
        op = textKey(request, "op");
        // Tested before a place is claimed, so that a stopping server refuses at once and not
        // after the wait for the database.
        if (m_refusing)
            throw RequestError(rpc::err::shutdown,
                               QStringLiteral("El servidor de aplicaciones se está deteniendo."));
        // These two run no statement, so they neither wait for a place nor take one.
        if (op != QLatin1String("hello") && op != QLatin1String("close"))
            takeDatabasePlace();
        // From here the request is the server's to answer, even if a stop request comes in meanwhile.
        logLine(LogLevel::Debug, QStringLiteral("conn=%1 %2 started").arg(m_session.connectionId()).arg(op));
        outcome = dispatch(op, id, request);
    } catch (const ClientGone&) {
        // ClientGone is a std::exception too, so its handler has to stand before the general one,
        // which would count a database error and try to answer.
        outcome.text = QStringLiteral("dropped: the client has gone");
    } catch (const RequestError& e) {
        sendError(id, e.code(), e.message());
        outcome.text = QStringLiteral("error %1").arg(e.code());
    } catch (const std::exception& e) {
        sendError(id, rpc::err::database, QString::fromUtf8(e.what()));
        outcome.text = QStringLiteral("error internal");
    }
    // A request that ends with the place held restarts the idle time, even if it failed. The timer
    // is made on first need and then used again.
    if (m_holdsDatabasePlace) {
        if (!m_idle) {
            m_idle = new QTimer(this);
            m_idle->setSingleShot(true);
            connect(m_idle, &QTimer::timeout, this, [this] { giveDatabasePlaceBack(); });
        }
        m_idle->start(m_session.config().databaseIdleMs);
    }
    if (outcome.waitMs > 0)
        outcome.text = QStringLiteral("waits %1ms").arg(outcome.waitMs);
    logLine(LogLevel::Info, QStringLiteral("conn=%1 %2 %3 %4ms %5")
                                .arg(m_session.connectionId())
                                .arg(op, outcome.subject.isEmpty() ? QStringLiteral("-") : outcome.subject)
                                .arg(timer.elapsed())
                                .arg(outcome.text));
    // Nanoseconds become seconds: a call of 25 ms is recorded as 0.025.
    metrics().recordCall(op, outcome.subject, double(timer.nsecsElapsed()) / 1e9);
    return outcome.waitMs;
}

ConnectionWorker::Outcome ConnectionWorker::dispatch(const QString& op, qint64 id,
                                                     const QVariantMap& request) {
    if (op == QLatin1String("hello"))
        return hello(id, request);
    // hello is handled above this test, or no connection could ever begin.
    if (!m_helloDone)
        throw RequestError(rpc::err::malformed, QStringLiteral("La conexión debe empezar con 'hello'."));
    if (op == QLatin1String("invoke"))
        return invoke(id, request);
    if (op == QLatin1String("open"))
        return open(id, request);
    if (op == QLatin1String("execute"))
        return execute(id, request);
    if (op == QLatin1String("apply"))
        return apply(id, request);
    if (op == QLatin1String("close")) {
        // The confirmation is posted before the close is asked for, so that it is ahead of the
        // close.
        sendFrame({{QStringLiteral("id"), id}, {QStringLiteral("closed"), true}});
        m_closeSocket();
        return {QString(), QStringLiteral("ok")};
    }
    throw RequestError(rpc::err::unknownOp, QStringLiteral("Operación desconocida: %1.").arg(op));
}

ConnectionWorker::Outcome ConnectionWorker::hello(qint64 id, const QVariantMap& request) {
    const int version = request.value(QStringLiteral("version")).toInt();
    // An absent or non-numeric version reads as 0. After a mismatch m_helloDone stays as it was,
    // so on a new connection the frames queued behind this one are refused as well.
    if (version != rpc::kProtocolVersion) {
        sendError(id, rpc::err::version,
                  QStringLiteral("Versión de protocolo %1 no admitida; el servidor habla la versión %2.")
                      .arg(version)
                      .arg(rpc::kProtocolVersion));
        m_closeSocket();
        return {QString(), QStringLiteral("error version")};
    }
    m_helloDone = true;
    const ServerConfig& config = m_session.config();
    sendFrame(
        {{QStringLiteral("id"), id},
         {QStringLiteral("version"), rpc::kProtocolVersion},
         {QStringLiteral("server"), QStringLiteral("zbrunal-server %1 (%2)")
                                        .arg(config.version, db::backendName(config.database->backend()))}});
    return {QString(), QStringLiteral("ok")};
}

void ConnectionWorker::requireLogin(const QString& what) const {
    if (!m_session.loggedIn)
        throw RequestError(rpc::err::notLoggedIn,
                           QStringLiteral("Debe iniciar sesión (ProgramLogin) antes de usar %1.").arg(what));
}

ConnectionWorker::Outcome ConnectionWorker::invoke(qint64 id, const QVariantMap& request) {
    const QString name = textKey(request, "method");
    const QVariant argsValue = request.value(QStringLiteral("args"));
    // Absent args are allowed and become an empty list below; a value of another type is refused
    // here, because toList would quietly turn it into an empty list.
    if (!zb::VarIsEmpty(argsValue) && argsValue.metaType().id() != QMetaType::QVariantList)
        throw RequestError(rpc::err::malformed,
                           QStringLiteral("Los argumentos de %1 deben ser un arreglo.").arg(name));
    const MethodRegistry::Method* method = m_registry.find(name);
    if (!method)
        throw RequestError(
            rpc::err::unknownMethod,
            QStringLiteral("El método %1 no existe en el servidor de aplicaciones.").arg(name));
    if (!method->spec.loginFree)
        requireLogin(method->name);
    zb::VarArray args = argsValue.toList();
    // Asked before the handler runs and before anything is sent, so the frame can be served again
    // from the start. waitBefore is then asked anew and may impose a further wait.
    if (method->spec.waitBefore) {
        if (const qint64 wait = method->spec.waitBefore(m_session, args); wait > 0)
            return {method->name, QString(), wait};
    }
    // Handlers change loggedIn themselves. ProgramLogin clears it and sets it again on success, so
    // a second successful login on the same connection shows no change here, while a failed one
    // shows a logout.
    const bool wasLoggedIn = m_session.loggedIn;
    QVariant result;
    try {
        result = method->handler(m_session, args);
    } catch (const BadArguments& e) {
        throw RequestError(rpc::err::badArguments, e.message());
    } catch (const zb::Exception& e) {
        // A negative errorArg means that no argument carries the message, so the refusal goes out
        // as an error frame. Otherwise it travels in a normal answer with result 1. With errorArg
        // 2 and one argument sent, two empty ones are appended so that index 2 exists.
        if (method->spec.errorArg < 0)
            throw RequestError(rpc::err::refused, e.message());
        while (args.size() <= method->spec.errorArg)
            args.append(zb::VarEmpty());
        args[method->spec.errorArg] = e.message();
        result = 1;
    }
    if (m_session.loggedIn != wasLoggedIn)
        m_loginChanged(m_session.loggedIn);
    if (m_session.loggedIn)
        giveLoginPlaceBack(); // the session keeps its place among all sessions

    // args goes back as the handler left it, since methods return their output values through it.
    sendFrame(
        {{QStringLiteral("id"), id}, {QStringLiteral("result"), result}, {QStringLiteral("args"), args}});
    return {method->name, QStringLiteral("ok result=%1").arg(result.toString())};
}

// Sends the field definitions, row packets numbered from 0 and a closing frame with the row count.
// Packets leave while rows are still being read, so a failure midway reaches the client as an
// error frame with the same id after the packets already sent.
ConnectionWorker::Outcome ConnectionWorker::open(qint64 id, const QVariantMap& request) {
    const ProviderSpec& provider = providerOf(request);
    requireLogin(provider.name);
    const QString command = optionalText(request, "command");
    const rpc::ParamList params = paramsOf(request);

    // Rows go out in packets as they are read: bounded by a row count and by size, so that a wide row set
    // never makes one huge frame.
    rpc::CborWriter writer;
    int seq = 0;
    int inPacket = 0;
    QString error;
    auto startPacket = [&] {
        writer.startMap();
        writer.key(QLatin1StringView("id"));
        writer.integer(id);
        writer.key(QLatin1StringView("seq"));
        writer.integer(seq);
        writer.key(QLatin1StringView("rows"));
        writer.startArray();
    };
    auto flush = [&] {
        writer.endArray();
        writer.endMap();
        send(writer.take());
        ++seq;
        inPacket = 0;
    };
    ProviderCalls calls(m_session, provider);
    const qint64 count = calls.open(
        command, params,
        [&](const QVector<rpc::FieldDef>& fields) {
            sendFrame({{QStringLiteral("id"), id}, {QStringLiteral("fields"), rpc::fieldsToWire(fields)}});
        },
        [&](const OpenRow& row) {
            // A packet is begun only when a row needs it, so an empty result sends no row packet,
            // and a full last packet is not followed by an empty one.
            if (inPacket == 0)
                startPacket();
            if (!row.writeTo(writer, &error))
                throw RequestError(rpc::err::database, error);
            // The size is tested after the row is written, so a packet may pass kPacketBytes by
            // part of its last row.
            if (++inPacket >= rpc::kRowsPerPacket || writer.size() >= rpc::kPacketBytes)
                flush();
        });
    // Rows left in a packet that reached neither limit are still in the writer.
    if (inPacket > 0)
        flush();
    sendFrame({{QStringLiteral("id"), id}, {QStringLiteral("end"), true}, {QStringLiteral("count"), count}});
    return {provider.name, QStringLiteral("ok rows=%1").arg(count)};
}

ConnectionWorker::Outcome ConnectionWorker::execute(qint64 id, const QVariantMap& request) {
    const ProviderSpec& provider = providerOf(request);
    requireLogin(provider.name);
    ProviderCalls calls(m_session, provider);
    // Command and parameters are checked while the arguments are built, so a malformed request
    // never reaches calls.execute.
    const int affected = calls.execute(optionalText(request, "command"), paramsOf(request));
    sendFrame({{QStringLiteral("id"), id}, {QStringLiteral("affected"), affected}});
    return {provider.name, QStringLiteral("ok affected=%1").arg(affected)};
}

ConnectionWorker::Outcome ConnectionWorker::apply(qint64 id, const QVariantMap& request) {
    const ProviderSpec& provider = providerOf(request);
    requireLogin(provider.name);
    auto delta = rpc::deltaFromWire(request.value(QStringLiteral("delta")));
    if (!delta)
        throw RequestError(rpc::err::malformed, delta.error());
    const QVariant maxErrors = request.value(QStringLiteral("maxErrors"));
    ProviderCalls calls(m_session, provider);
    // An absent maxErrors is passed on as -1, which keeps it apart from an explicit 0.
    const rpc::ApplyResult result =
        calls.apply(delta.value(), zb::VarIsEmpty(maxErrors) ? -1 : maxErrors.toInt());
    sendFrame(rpc::applyResultToWire(id, result));
    return {provider.name,
            QStringLiteral("ok applied=%1 failed=%2").arg(result.appliedCount).arg(result.errors.size())};
}

void ConnectionWorker::send(QByteArray bytes) {
    // Reserving comes before posting, so that the bytes are already counted as in flight when the
    // socket side subtracts them.
    if (!m_channel->reserve(bytes.size()))
        throw ClientGone();
    m_post(std::move(bytes));
}

void ConnectionWorker::sendFrame(const QVariantMap& frame) {
    auto bytes = rpc::encodeCbor(frame);
    if (!bytes) {
        sendError(rpc::frameId(frame), rpc::err::database, bytes.error());
        return;
    }
    send(std::move(bytes.value()));
}

// Unlike send, drops the message without throwing when the client has gone: serve calls this from
// its catch handlers, and an exception raised there would escape from serve.
void ConnectionWorker::sendError(qint64 id, const QString& code, const QString& message) {
    if (code == rpc::err::database)
        metrics().databaseError();
    QByteArray bytes = rpc::encodeCbor(rpc::errorFrame(id, code, message)).value();
    if (m_channel->reserve(bytes.size()))
        m_post(std::move(bytes));
}

} // namespace zbs
