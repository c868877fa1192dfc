#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGINT, SIGTERM and SIGHUP (Ctrl-C in the terminal that started the
// program, a logout, a kill) into an orderly end on the user-interface
// thread: `on_signal` runs there, so a running upload can be stopped and
// the receiver told before the program ends.
class QuitOnSignal : public QObject {
  Q_OBJECT

 public:
  template <class Handler>
  QuitOnSignal(QObject* parent, Handler on_signal) : QObject(parent) {
    if (Install()) connect(this, &QuitOnSignal::Received, this, on_signal);
  }
  ~QuitOnSignal() override;

 signals:
  void Received();

 private:
  bool Install();

  QSocketNotifier* notifier_ = nullptr;
};
