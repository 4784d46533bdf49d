// xQELWebViewCheck: starts a web view, shows a small page in it and exits 0
// once the page has loaded, 1 (or by a signal) when the view cannot start.
// The server asks it before its configurator window builds a web view: a web
// view that cannot start (as root with the sandbox on, without a display,
// without its helper program) ends the whole process that starts it.
#include <QApplication>
#include <QTimer>
#include <QWebEngineView>

int main(int argc, char** argv) {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  QWebEngineView view;
  int code = 1;
  QObject::connect(&view, &QWebEngineView::loadFinished, &app, [&](bool ok) {
    code = ok ? 0 : 1;
    app.quit();
  });
  // A view that neither loads nor fails counts as one that cannot start.
  QTimer::singleShot(8000, &app, [&app] { app.quit(); });
  view.setHtml("<p>ok</p>");
  app.exec();
  return code;
}
