/*
 * Builds and runs three modal windows: a memo editor, a yes/no question with a grid of short
 * texts, and a web page that sends back a result. Each entry function builds its dialog on the
 * stack, fills and places it, then hands it to ExecShown, which blocks until the user accepts or
 * rejects. Strings are UTF-8 outside and QString inside. The web window is built only after a
 * child process has shown that a web view starts here, and its answer arrives as a window message
 * while the dialog's event loop runs. Caller data is changed only on acceptance.
 */
#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>

#ifdef XQEL_HAVE_WEBENGINE
#include <QWebEnginePage>
#include <QWebEngineView>
#endif

#include "framework/Folders.h"
#include "framework/Text.h"
#include "platform/Atoms.h"
#include "platform/MessageBox.h"
#include "platform/Registry.h"
#include "platform/Window.h"
#include "windows/gridui/GridWindowFactory.h"
#include "windows/gridui/QtWindowHelpers.h"
#include "windows/order/Configurator.h"
#include "windows/orderui/OrderUi.h"

namespace xqel::windows {

namespace {

// Passes the length explicitly, so a text with an embedded zero byte is converted whole.
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string S(const QString& s) { return s.toUtf8().toStdString(); }

// The zero timer fires only once the event loop started by ExecActivated runs, so the notification
// goes out while the dialog is executing and not before. The kind is copied into the callback, and
// the dialog as context drops the call if it is destroyed first.
int ExecShown(QDialog& d, const std::string& kind) {
  QTimer::singleShot(0, &d, [&d, kind] { NotifySmallWindowShown(kind, &d); });
  return ExecActivated(d);
}

// The available geometry leaves out task bars and docks. The fixed size stands in when Qt reports
// no primary screen.
QSize ScreenSize() {
  QScreen* s = QApplication::primaryScreen();
  return s ? s->availableGeometry().size() : QSize(1280, 1024);
}

// ---- the memo editor ------------------------------------------------------------------------

class TMemoWindow : public QDialog {
 public:
  TMemoWindow() : QDialog(QApplication::activeWindow(), Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName("xQELMemoForm");
    setStyleSheet("QDialog { background: white; border: 1px solid #95819E; }");
    setMinimumSize(174, 111);
    resize(395, 230);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(15, 4, 4, 4);
    memo = new QPlainTextEdit(this);
    memo->setObjectName("Memo");
    memo->setFrameShape(QFrame::NoFrame);
    // Tab types a tab character into the text, which is why moving the focus by keyboard needs
    // Ctrl+Tab, handled in keyPressEvent.
    memo->setTabChangesFocus(false);
    // The filter sees each key before the memo does; returning true there keeps the key from the
    // text.
    memo->installEventFilter(this);
    root->addWidget(memo, 1);
    auto* bar = new QHBoxLayout();
    bar->addStretch();
    ok = new QPushButton(this);
    ok->setObjectName("BtnOk");
    ok->setFixedSize(96, 23);
    cancel = new QPushButton(this);
    cancel->setObjectName("BtnCancel");
    cancel->setFixedSize(96, 23);
    bar->addWidget(ok);
    bar->addWidget(cancel);
    bar->addStretch();
    root->addLayout(bar);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  }
  QPlainTextEdit* memo;
  QPushButton *ok, *cancel;
  int maxLength = 0;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (o == memo && e->type() == QEvent::KeyPress) {
      auto* k = static_cast<QKeyEvent*>(e);
      // Ctrl+Enter confirms like the OK button, while a plain Enter goes on to the memo and starts
      // a new line.
      if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && (k->modifiers() & Qt::ControlModifier)) {
        accept();
        return true;
      }
      // The limit counts UTF-16 units, and 0 means no limit. Keys without text (arrows) and
      // control codes below 32 pass, so a full memo can still be edited: with maxLength 10 and ten
      // characters present, "a" (97) is swallowed but Backspace (8) gets through.
      if (maxLength > 0 && !k->text().isEmpty() && k->text()[0].unicode() >= 32 &&
          memo->toPlainText().size() >= maxLength)
        return true;
    }
    return QDialog::eventFilter(o, e);
  }
  void keyPressEvent(QKeyEvent* e) override {
    if ((e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab) && (e->modifiers() & Qt::ControlModifier)) {
      // Memo, OK, Cancel and round again (the other way with Shift).
      std::vector<QWidget*> order = {memo, ok};
      // EditMemoText hides the button when there is no cancel caption; a hidden widget must not
      // take a place in the round.
      if (cancel->isVisible()) order.push_back(cancel);
      auto it = std::find(order.begin(), order.end(), focusWidget());
      // A focus outside the list counts as standing on the memo.
      std::size_t i = it == order.end() ? 0 : static_cast<std::size_t>(it - order.begin());
      bool back = (e->modifiers() & Qt::ShiftModifier) || e->key() == Qt::Key_Backtab;
      // Going back adds size - 1 because the index is unsigned and 0 - 1 would wrap. With three
      // widgets, back from 0 gives (0 + 2) % 3 = 2, and forward from 2 gives 3 % 3 = 0.
      i = back ? (i + order.size() - 1) % order.size() : (i + 1) % order.size();
      order[i]->setFocus();
      return;
    }
    QDialog::keyPressEvent(e);
  }
};

// ---- the favourites question ------------------------------------------------------------------

class TFavouritesQuestion : public QDialog {
 public:
  explicit TFavouritesQuestion(const TFavouriteQuestion& q)
      : QDialog(QApplication::activeWindow(), Qt::Dialog | Qt::WindowStaysOnTopHint), q_(q) {
    setObjectName("xQELLIBUIOrderDialogV1FavsMessage");
    setStyleSheet("QDialog { background: white; }");
    setWindowTitle(Q(q.Caption));
    resize(470, 210);
    setMinimumSize(470, 210);
    // The height is fixed at 210; only the width can change, from 470 up to the width of the
    // screen.
    setMaximumSize(ScreenSize().width(), 210);
    title_ = new QLabel(Q(q.Caption + ":"), this);
    title_->move(12, 8);
    for (int c = 0; c < 5; ++c)
      for (int r = 0; r < 3; ++r) {
        auto* l = new QLabel(this);
        l->setObjectName(QString("T%1%2").arg(c).arg(r));
        QFont f = l->font();
        f.setPointSizeF(f.pointSizeF() - 1);
        l->setFont(f);
        labels_[c][r] = l;
      }
    // Bold has to be set before the widths are measured below, since bold text runs wider.
    for (int c : BoldFavouriteColumns(q.Kind))
      for (int r = 0; r < 3; ++r) {
        QFont f = labels_[c][r]->font();
        f.setBold(true);
        labels_[c][r]->setFont(f);
      }
    question_ = new QLabel(Q(q.Question), this);
    ok_ = new QPushButton(Q(q.Ok), this);
    ok_->setObjectName("BtnOk");
    cancel_ = new QPushButton(Q(q.Cancel), this);
    cancel_->setObjectName("BtnCancel");
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    // Columns 0 to 2 take their widest text, at most 200 pixels.
    int left = 27;
    for (int c = 0; c < 3; ++c) {
      int w = 0;
      // Measures the full texts with each label's own font, so the three rows of a column share
      // one width.
      for (int r = 0; r < 3; ++r) w = std::max(w, labels_[c][r]->fontMetrics().horizontalAdvance(Value(c, r)));
      w = std::min(w, 200);
      for (int r = 0; r < 3; ++r) {
        auto* l = labels_[c][r];
        l->setText(Q(ShortenLabelText(S(Value(c, r)), w, [l](const std::string& t) {
          return l->fontMetrics().horizontalAdvance(Q(t));
        })));
        l->setGeometry(left, 33 + 20 * r, w, 18);
        l->setAlignment(Qt::AlignCenter);
      }
      // A gap of 15 follows each column: one that starts at 27 and is 80 wide puts the next at
      // 122.
      left += w + 15;
    }
    // Widens the window in steps of 10 while a text in the last two columns is still cut, at most
    // 50 times (470 to 970) and only while it stays narrower than the screen. FitValueColumns is
    // called directly because Qt holds back resize events until a window is shown.
    for (int i = 0; i < 50; ++i) {
      if (!FitValueColumns() || width() + 10 >= ScreenSize().width()) break;
      resize(width() + 10, height());
    }
  }
  // Whether a text had to be shortened.
  bool FitValueColumns() {
    // Works from the full texts in q_, not from what the labels show, so a text cut earlier comes
    // back when the window gets wider. The first three columns must already be placed, as their
    // right edge is the starting point here.
    int w3 = 0, w4 = 0;
    for (int r = 0; r < 3; ++r) {
      w3 = std::max(w3, labels_[3][r]->fontMetrics().horizontalAdvance(Value(3, r)));
      w4 = std::max(w4, labels_[4][r]->fontMetrics().horizontalAdvance(Value(4, r)));
    }
    int scrollBoxWidth = width() - 30;
    auto* last = labels_[2][2];
    // The 30 taken off is the two gaps of 15, before column 3 and between columns 3 and 4. At
    // width 470 with column 2 ending at 300, 440 - 300 - 30 leaves 110 for both.
    int available = scrollBoxWidth - (last->x() + last->width()) - 30;
    auto [a, b] = FitValueColumnWidths(w3, w4, available);
    bool shortened = false;
    for (int r = 0; r < 3; ++r) {
      int x3 = labels_[2][r]->x() + labels_[2][r]->width() + 15;
      labels_[3][r]->setGeometry(x3, 33 + 20 * r, a, 18);
      labels_[4][r]->setGeometry(x3 + a + 15, 33 + 20 * r, b, 18);
      for (int c : {3, 4}) {
        auto* l = labels_[c][r];
        std::string full = S(Value(c, r));
        std::string fitted = ShortenLabelText(full, l->width(), [l](const std::string& t) {
          return l->fontMetrics().horizontalAdvance(Q(t));
        });
        // One cut text is enough to make the constructor's loop try a wider window.
        shortened = shortened || fitted != full;
        l->setText(Q(fitted));
        l->setAlignment(r == 0 ? Qt::AlignCenter : Qt::AlignLeft);
      }
    }
    return shortened;
  }
  QString FullText(int c, int r) const { return Value(c, r); }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QDialog::resizeEvent(e);
    // The buttons keep their distance from the right edge: at width 470, OK starts at 260 and
    // Cancel at 362. The value columns are then fitted again to the new width.
    question_->setGeometry(27, 100, width() - 54, 20);
    ok_->setGeometry(width() - 210, height() - 32, 96, 24);
    cancel_->setGeometry(width() - 108, height() - 32, 96, 24);
    FitValueColumns();
  }

 private:
  QString Value(int c, int r) const {
    // Values are stored column by column, three to a column, so column 3, row 1 is entry 10. A
    // list shorter than 15 leaves the remaining labels empty.
    std::size_t i = static_cast<std::size_t>(3 * c + r);
    return i < q_.Values.size() ? Q(q_.Values[i]) : QString();
  }
  TFavouriteQuestion q_;
  QLabel* title_;
  // Indexed by column first, then row, in the same order as Value.
  QLabel* labels_[5][3] = {};
  QLabel* question_;
  QPushButton *ok_, *cancel_;
};

// ---- the configurator ----------------------------------------------------------------------------

std::atomic<int> g_confHandles{0};

#ifdef XQEL_HAVE_WEBENGINE
// A resized view tells the page the new height of its configurator frame.
class TResizeScript : public QObject {
 public:
  // The view owns this object as its parent, so the filter lives exactly as long as the view.
  explicit TResizeScript(QWebEngineView* view) : QObject(view), view_(view) { view->installEventFilter(this); }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (o == view_ && e->type() == QEvent::Resize)
      view_->page()->runJavaScript(Q(ConfiguratorHeightScript(view_->height())));
    // The event is only observed; the view must still handle its own resize.
    return false;
  }

 private:
  QWebEngineView* view_;
};

// Only the catalogue's own pages are shown at the top; frames inside them
// (the configurator server's) load as the page says.
class TOwnPages : public QWebEnginePage {
 public:
  TOwnPages(std::string origin, QObject* parent) : QWebEnginePage(parent), origin_(std::move(origin)) {}

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
    // Compares origins in the form UrlOrigin gives, the same form the constructor argument was
    // made in.
    return !isMainFrame || UrlOrigin(S(url.toString())) == origin_;
  }

 private:
  std::string origin_;
};

// Whether a web view starts in this environment, asked of the small program
// xQELWebViewCheck (beside this program, else at its place in the build): a
// web view that cannot start (as root with the sandbox on, without a display,
// without its helper program) ends the whole process that starts it, so this
// process starts none that the check did not see start. The answer is kept
// per platform and the environment values that decide it; the check takes a
// fraction of a second.
bool WebViewStarts() {
  // The map has no lock and relies on the callers staying on the GUI thread.
  static std::map<std::string, bool> known;
  const QString platform = QGuiApplication::platformName();
  std::string key = S(platform);
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QTWEBENGINE_CHROMIUM_FLAGS", "QTWEBENGINE_DISABLE_SANDBOX",
                           "QTWEBENGINEPROCESS_PATH"}) {
    const char* value = std::getenv(name);
    // The line break keeps neighbouring values apart, so "a" + "bc" and "ab" + "c" give different
    // keys. Unset and empty count as the same.
    key += '\n';
    key += value ? value : "";
  }
  // A negative answer is kept as well, so the same environment is not tried again while this
  // process lives.
  if (auto it = known.find(key); it != known.end()) return it->second;
  std::error_code ec;
  std::string program = JoinPath(S(QCoreApplication::applicationDirPath()), "xQELWebViewCheck");
  if (!std::filesystem::is_regular_file(program, ec)) program = XQEL_WEBVIEW_CHECK;
  bool starts = false;
  if (std::filesystem::is_regular_file(program, ec)) {
    QProcess check;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child must use the platform plugin in use here, which may have been chosen in a way the
    // environment does not show.
    env.insert("QT_QPA_PLATFORM", platform);
    check.setProcessEnvironment(env);
    check.setStandardOutputFile(QProcess::nullDevice());
    check.setStandardErrorFile(QProcess::nullDevice());
    // The web engine's own switches given to this program go to the check too.
    QStringList switches;
    for (const QString& a : QCoreApplication::arguments().mid(1))
      if (a.startsWith("--")) switches << a;
    check.start(Q(program), switches);
    // Blocks the GUI thread for up to 5 seconds to start and 10 to finish. The check gives up by
    // itself after 8, so the kill is for one that hangs.
    if (check.waitForStarted(5000) && !check.waitForFinished(10000)) {
      check.kill();
      check.waitForFinished(1000);
    }
    // A process that never started also reports a normal exit with code 0, so the error must be
    // tested too; UnknownError is the value QProcess holds when no error has occurred.
    starts = check.exitStatus() == QProcess::NormalExit && check.exitCode() == 0 && check.error() == QProcess::UnknownError;
  }
  known[key] = starts;
  return starts;
}
#endif

}  // namespace

bool EditMemoText(const TScreenRect& rect, const std::string& okCaption, const std::string& cancelCaption,
                  std::string& text, int cursorPosition, int maxLength, int scrollBarChoice) {
  TMemoWindow w;
  // Room for both buttons and a margin, 96 + 96 + 50 = 242, is the least width; a wider rectangle
  // raises it. For a rectangle of 300 the minimum becomes 300 and the window keeps its 395.
  int width = w.ok->width() + w.cancel->width() + 50;
  if (rect.Right - rect.Left > width) width = rect.Right - rect.Left;
  w.setMinimumWidth(width);
  w.resize(std::max(width, w.width()), w.height());
  QSize screen = ScreenSize();
  auto [left, top] = PlaceMemoWindow(rect, w.width(), w.height(), screen.width(), screen.height());
  w.move(left, top);
  w.cancel->setVisible(!cancelCaption.empty());
  w.ok->setText(Q(okCaption));
  w.cancel->setText(Q(cancelCaption));
  w.memo->setPlainText(Q(text));
  w.maxLength = maxLength;
  // Counted after the text is set, because the number of lines goes into the choice of scroll
  // bars.
  int lines = w.memo->document()->blockCount();
  int bars = ChooseMemoScrollBars(lines, scrollBarChoice, w.logicalDpiY());
  // Bit 1 stands for the horizontal bar and bit 2 for the vertical one. With a horizontal bar
  // lines are not wrapped; without it they wrap at the window's width.
  w.memo->setHorizontalScrollBarPolicy(bars & 1 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  w.memo->setVerticalScrollBarPolicy(bars & 2 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  w.memo->setLineWrapMode(bars & 1 ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
  w.memo->setFocus();
  if (cursorPosition >= 0) {
    QTextCursor c = w.memo->textCursor();
    // QTextCursor refuses a position past the end, so a larger one is cut to the text's length. A
    // negative position puts the cursor at the end.
    c.setPosition(std::min(cursorPosition, static_cast<int>(w.memo->toPlainText().size())));
    w.memo->setTextCursor(c);
  } else {
    w.memo->moveCursor(QTextCursor::End);
  }
  bool ok = ExecShown(w, "memo") == QDialog::Accepted && !cancelCaption.empty();
  if (ok) text = S(w.memo->toPlainText());
  return ok;
}

bool ConfirmOverwrite(const TFavouriteQuestion& question) {
  TFavouritesQuestion w(question);
  return ExecShown(w, "favourites-question") == QDialog::Accepted;
}

bool ConfiguratorHasWebView() {
#ifdef XQEL_HAVE_WEBENGINE
  return WebViewStarts();
#else
  return false;
#endif
}

bool RunConfiguratorWindow(const TConfiguratorRequest& r, TConfiguratorResult& result) {
  std::string origin = UrlOrigin(r.BaseUrl);
  if (origin.empty()) return false;  // the catalogue's own page only
  QDialog w(QApplication::activeWindow(), Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowMaximizeButtonHint);
  w.setObjectName("QEL3ConfForm_Form");
  w.setMinimumSize(500, 500);
  w.setWindowTitle(Q(r.Caption));
  // Process id and a running count, such as "4711-2", tell apart windows of this process and of
  // others. The page gets the handle in its address, and the message window below carries it in
  // its name.
  std::string handle = std::to_string(::getpid()) + "-" + std::to_string(++g_confHandles);
  std::string url = ConfiguratorPageUrl(r, handle);
  auto* root = new QVBoxLayout(&w);
  root->setContentsMargins(0, 0, 0, 0);
  QWidget* panel = nullptr;
#ifdef XQEL_HAVE_WEBENGINE
  if (ConfiguratorHasWebView()) {
    auto* view = new QWebEngineView(&w);
    view->setObjectName("BrowserPanel");
    // The page must be in place before the load, so that the first address goes through its origin
    // check too.
    view->setPage(new TOwnPages(origin, view));
    view->load(QUrl(Q(url)));
    // A height sent on resize before the page was there is lost, so it is sent again after each
    // load.
    QObject::connect(view, &QWebEngineView::loadFinished, view, [view] {
      view->page()->runJavaScript(Q(ConfiguratorHeightScript(view->height())));
    });
    new TResizeScript(view);
    panel = view;
  }
#endif
  if (!panel) {
    // Without a web view (none in this program, or none that starts here)
    // no window opens: the dialog keeps its values, and the user is told why.
    if (!r.NotShownNotice.empty()) platform::ShowUserMessage(r.NotShownNotice, r.Caption);
    return false;
  }
  root->addWidget(panel, 1);
  auto* bar = new QHBoxLayout();
  bar->setContentsMargins(5, 5, 5, 5);
  bar->addStretch();
  auto* cancel = new QPushButton(Q(r.CancelCaption), &w);
  cancel->setObjectName("BtnCancel");
  bar->addWidget(cancel);
  root->addLayout(bar);
  QObject::connect(cancel, &QPushButton::clicked, &w, &QDialog::reject);
  // Esc closes the window also while the page has the focus.
  auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), &w);
  esc->setContext(Qt::WindowShortcut);
  QObject::connect(esc, &QShortcut::activated, &w, &QDialog::reject);

  // The rectangle of the caller's last run where it fits the screen it opens
  // on (one stored on a larger screen moves and shrinks into this one's work
  // area), else centred.
  platform::Registry reg;
  std::string key = ConfiguratorRegistryKey(r.CallerKey);
  // Values not yet stored are read as 0.
  TWindowRect stored{static_cast<int>(reg.ReadInteger(key, "QEL3ConfForm_FormRectLeft", 0)),
                     static_cast<int>(reg.ReadInteger(key, "QEL3ConfForm_FormRectTop", 0)),
                     static_cast<int>(reg.ReadInteger(key, "QEL3ConfForm_FormRectWidth", 0)),
                     static_cast<int>(reg.ReadInteger(key, "QEL3ConfForm_FormRectHeight", 0))};
  const QRect area = WorkAreaAt(QRect(stored.Left, stored.Top, stored.Width, stored.Height));
  TWindowRect place = PlaceConfiguratorWindow(965, 850, {area.x(), area.y(), area.width(), area.height()}, stored);
  w.setGeometry(place.Left, place.Top, place.Width, place.Height);
  // Its frame too, once the window has one.
  QTimer::singleShot(0, &w, [&w] { KeepWindowOnScreen(&w); });

  // The page answers through the registered message with an atom of its result.
  std::optional<TConfiguratorResult> got;
  auto messageId = platform::RegisterWindowMessage("WM_ConfFormHandle");
  // Declared after the dialog and the result it captures by reference, so it is destroyed before
  // them and cannot be called with either gone.
  platform::Window messages("QEL3ConfForm_" + handle, [&](const platform::WindowMessage& m)
                                                          -> std::optional<std::int64_t> {
    if (m.Id != messageId) return std::nullopt;
    std::string text = m.Text;
    // A message without text carries an atom in LParam instead. It is deleted once read, so each
    // atom serves for one answer.
    if (text.empty() && m.LParam) {
      auto atom = static_cast<platform::Atom>(m.LParam);
      text = platform::LongAtomText(atom).value_or("");
      platform::DeleteLongAtom(atom);
    }
    got = ParseConfiguratorResult(text);
    // An answer that cannot be parsed leaves the window open. Closing waits for the event loop, so
    // the handler returns its reply to the sender first.
    if (got) QTimer::singleShot(0, &w, [&w] { w.accept(); });
    return 1;
  });
  bool ok = ExecShown(w, "configurator") == QDialog::Accepted && got;
  // Stored after cancelling too. This is the rectangle without the frame, matching the setGeometry
  // call that restores it.
  QRect g = w.geometry();
  reg.WriteInteger(key, "QEL3ConfForm_FormRectLeft", g.left());
  reg.WriteInteger(key, "QEL3ConfForm_FormRectTop", g.top());
  reg.WriteInteger(key, "QEL3ConfForm_FormRectWidth", g.width());
  reg.WriteInteger(key, "QEL3ConfForm_FormRectHeight", g.height());
  if (ok) result = *got;
  return ok;
}

TOrderWindows MakeQtOrderWindows() {
  TOrderWindows w;
  w.OrderDialog = &RunOrderDialogWindow;
  w.ConfirmOverwrite = &ConfirmOverwrite;
  w.Configurator = &RunConfiguratorWindow;
  w.Basket = &RunBasketWindow;
  return w;
}

}  // namespace xqel::windows
