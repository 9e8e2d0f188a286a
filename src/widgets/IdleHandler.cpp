#include "widgets/IdleHandler.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>

#include "widgets/MessageBoxes.h"

namespace {

std::function<void()>& idleHandler() {
    static std::function<void()> handler;
    return handler;
}

QMetaObject::Connection& idleConnection() {
    static QMetaObject::Connection connection;
    return connection;
}

bool inIdle = false;

}  // namespace

void SetIdleHandler(std::function<void()> handler) {
    idleHandler() = std::move(handler);
    if (idleConnection()) QObject::disconnect(idleConnection());
    idleConnection() = {};
    if (!idleHandler()) return;
    if (QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance(qApp ? qApp->thread() : nullptr)) {
        // The dispatcher is about to wait: the queue is empty, which is the idle moment.
        idleConnection() = QObject::connect(d, &QAbstractEventDispatcher::aboutToBlock, [] { RunIdle(); });
    }
}

void RunIdle() {
    if (inIdle || !idleHandler()) return;
    inIdle = true;
    // An idle update that fails is shown like any command's failure; it must not stop the loop.
    Guarded(idleHandler());
    inIdle = false;
}
