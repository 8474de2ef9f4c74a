// For widget tests: acts on a modal window of type W once exec() shows it,
// and gives up after about two seconds (closing whatever is modal) so that
// a fault fails the test instead of hanging it.
#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace kx::test {

template <class W> void OnModal(std::function<void(W*)> act, const char* what = "modal window") {
    auto* timer = new QTimer;
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, tries, act, what] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* w = qobject_cast<W*>(modal)) {
            timer->stop();
            timer->deleteLater();
            act(w);
        } else if (++*tries > 400) {
            timer->stop();
            timer->deleteLater();
            ADD_FAILURE() << "no " << what;
            if (modal) modal->close();
        }
    });
    timer->start(5);
}

} // namespace kx::test
