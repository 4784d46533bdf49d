/*
 * Builds the modal legend and picture windows and the floating wait notice, and lets outside code
 * drive the windows. Both are assembled on the stack and run through ExecWithHook, which hands the
 * dialog and its kind to one shared hook once the event loop runs. The hook can then press a named
 * button or close the dialog through the pointer it got. The wait notice is not modal: its show
 * and hide steps are posted to the main thread.
 */
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

#include "framework/Text.h"
#include "platform/Application.h"
#include "platform/Registry.h"
#include "windows/grid/GridCache.h"
#include "windows/grid/GridDataService.h"
#include "windows/grid/GridModel.h"
#include "windows/gridui/GridWindowFactory.h"
#include "windows/gridui/Printing.h"
#include "windows/gridui/QtWindowHelpers.h"

namespace xqel::windows {

namespace {

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string S(const QString& s) { return s.toUtf8().toStdString(); }
// The value is padded to six hex digits, which the style sheet needs: 255 becomes "#0000ff", not
// "#ff".
QString Css(unsigned rgb) { return QString("#%1").arg(rgb, 6, 16, QChar('0')); }

std::function<void(const std::string&, void*)> g_smallHook;

// The timer is queued before the modal loop starts and fires inside it, since nothing after
// ExecActivated runs until the dialog closes. With d as its context the timer dies with the
// dialog, so the reference to d is not used too late.
int ExecWithHook(QDialog& d, const std::string& kind) {
  if (g_smallHook) QTimer::singleShot(0, &d, [&d, kind] { g_smallHook(kind, &d); });
  return ExecActivated(d);
}

QLabel* ColourLabel(const TColourGroup& g, const std::string& text, QWidget* parent) {
  auto* l = new QLabel(Q(text), parent);
  l->setStyleSheet("QLabel { color: " + Css(g.FontColor) + "; background: " + Css(g.BackgroundColor) +
                   "; padding: 2px; }");
  return l;
}

}  // namespace

void SetSmallWindowShownHook(std::function<void(const std::string& kind, void* window)> hook) {
  g_smallHook = std::move(hook);
}

// window must come from a QDialog pointer, as the one ExecWithHook passes does: the cast from
// void* checks nothing.
void CloseSmallWindow(void* window, bool ok) {
  if (ok)
    static_cast<QDialog*>(window)->accept();
  else
    static_cast<QDialog*>(window)->reject();
}

// Searches by object name at any depth of the dialog. False means that no click took place, as for
// "BtnPrint" when no picture was loaded.
bool ClickSmallWindowButton(void* window, const std::string& name) {
  auto* button = static_cast<QDialog*>(window)->findChild<QPushButton*>(Q(name));
  if (!button || !button->isEnabled()) return false;
  button->click();
  return true;
}

TGridWaitMessage MakeQtWaitMessage() {
  // One label serves every wait message made here. The QPointer turns null by itself when the
  // label is destroyed, so a later Show builds a new one instead of using a dead pointer.
  static QPointer<QLabel> notice;
  TGridWaitMessage m;
  m.Show = [](const std::string& text) {
    if (!platform::HasDisplay()) return;
    // Widgets may only be touched on the main thread, whichever thread calls Show. The text is
    // copied into the posted step, so it does not depend on the caller's string.
    platform::PostToMainThread([text] {
      if (!notice) {
        notice = new QLabel(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        notice->setObjectName("WaitMessage");
        notice->setStyleSheet("QLabel { background: white; border: 1px solid #0091DC; padding: 16px; }");
      }
      notice->setText(Q(text));
      notice->adjustSize();
      // adjustSize has to come first, since half the notice's size is taken off the middle of the
      // area: 200 by 60 on an area of 1920 by 1040 at 0,0 lands at 959-99 = 860 and 519-29 = 490.
      if (QScreen* s = QApplication::primaryScreen())
        notice->move(s->availableGeometry().center() - notice->rect().center());
      notice->show();
    });
  };
  m.Hide = [] {
    if (!platform::HasDisplay()) return;
    platform::PostToMainThread([] {
      if (notice) notice->deleteLater();
    });
  };
  return m;
}

void NotifySmallWindowShown(const std::string& kind, void* window) {
  if (g_smallHook) g_smallHook(kind, window);
}

void ShowLegendWindow(const TLegendTexts& t, const std::vector<TColourGroup>& entries) {
  QDialog d(QApplication::activeWindow());
  d.setObjectName("LegendWindow");
  d.setWindowTitle(Q(t.Caption));
  d.setStyleSheet("QDialog { background: white; }");
  auto* root = new QVBoxLayout(&d);
  auto* area = new QScrollArea(&d);
  area->setFrameShape(QFrame::NoFrame);
  auto* content = new QWidget(area);
  auto* list = new QVBoxLayout(content);
  auto heading = [&](const std::string& text) {
    if (text.empty()) return;
    auto* h = new QLabel(Q(text), content);
    QFont f = h->font();
    f.setBold(true);
    f.setUnderline(true);
    h->setFont(f);
    list->addWidget(h);
  };
  bool anyWithout = false, anyWith = false;
  for (const auto& e : entries) (e.TextId.empty() ? anyWithout : anyWith) = true;
  // First section: the groups without a short text, each in its colours.
  if (anyWithout) {
    heading(t.Heading1);
    for (const auto& e : entries)
      if (e.TextId.empty()) list->addWidget(ColourLabel(e, e.Text, content));
  }
  // Second section: a colour sample with the short text, then the name.
  if (anyWith) {
    heading(t.Heading2);
    for (const auto& e : entries) {
      if (e.TextId.empty()) continue;
      auto* row = new QHBoxLayout();
      row->addWidget(ColourLabel(e, e.TextId, content));
      row->addWidget(new QLabel(Q(e.Text), content), 1);
      list->addLayout(row);
    }
  }
  if (t.Mode == "5") {
    // The pairs "\r\n" go first: replacing "\r" before them would make two breaks of each pair,
    // and the empty lines would shift the line numbers tested below.
    auto lines = Split(JStringReplaceW(JStringReplaceW(t.Explanation, "\r\n", "\n"), "\r", "\n"), "\n");
    if (!entries.empty()) {
      list->addWidget(new QLabel(Q(t.Remarks), content));
      for (std::size_t i = 0; i < lines.size() && i < 4; ++i) {
        if (i == 2 && entries.size() < 2) continue;  // line 3 needs a second entry
        auto* row = new QHBoxLayout();
        if (i == 2) row->addWidget(ColourLabel(entries[1], "  ", content));
        if (i == 3) row->addWidget(ColourLabel(entries[0], "  ", content));
        row->addWidget(new QLabel(Q(lines[i]), content), 1);
        list->addLayout(row);
      }
    }
  } else if (!t.Remarks.empty()) {
    auto* r = new QLabel(Q(t.Remarks), content);
    r->setWordWrap(true);
    list->addWidget(r);
  }
  list->addStretch();
  area->setWidget(content);
  area->setWidgetResizable(true);
  root->addWidget(area, 1);
  auto* ok = new QPushButton(Q(t.Ok), &d);
  QObject::connect(ok, &QPushButton::clicked, &d, &QDialog::accept);
  auto* bottom = new QHBoxLayout();
  bottom->addStretch();
  bottom->addWidget(ok);
  bottom->addStretch();
  root->addLayout(bottom);
  // The content's height plus 83, up to 600: content of 300 gives 383, and from 517 on the window
  // stays at 600 and the area scrolls.
  d.resize(484, std::min(600, 38 + 45 + content->sizeHint().height()));
  ExecWithHook(d, "legend");
}

void ShowImageWindow(const std::string& path, const std::string& suggestedName, const TImageTexts& t) {
  QDialog d(QApplication::activeWindow(), Qt::Dialog | Qt::WindowStaysOnTopHint);
  d.setObjectName("ImageWindow");
  d.setWindowTitle(Q(t.Caption));
  d.setStyleSheet("QDialog { background: white; }");
  d.setMinimumSize(200, 200);
  auto* root = new QVBoxLayout(&d);
  root->setContentsMargins(5, 5, 5, 5);
  auto* image = new QLabel(&d);
  image->setAlignment(Qt::AlignCenter);
  // Keeps the picture in full size for print, save and copy, while the label may get a shrunk one.
  // The button handlers refer to it, which holds because the dialog runs and closes within this
  // function.
  QPixmap pic;
  // A missing picture still opens the window, with the buttons only.
  QRect screen = QApplication::primaryScreen() ? QApplication::primaryScreen()->geometry() : QRect(0, 0, 1920, 1080);
  if (!path.empty() && pic.load(Q(path))) {
    auto [w, h] = ShrinkToScreen(pic.width(), pic.height(), screen.width(), screen.height());
    image->setPixmap(w == pic.width() ? pic : pic.scaled(w, h, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  }
  root->addWidget(image, 1);
  auto* buttons = new QHBoxLayout();
  auto* ok = new QPushButton(Q(t.Ok), &d);
  auto* print = new QPushButton(Q(t.Print), &d);
  auto* save = new QPushButton(Q(t.Save), &d);
  auto* copy = new QPushButton(Q(t.Copy), &d);
  print->setObjectName("BtnPrint");
  // Without any installed printer there is nothing to print on.
  print->setEnabled(!pic.isNull() && PrinterInstalled());
  save->setEnabled(!pic.isNull());
  copy->setEnabled(!pic.isNull());
  buttons->addStretch();
  for (auto* b : {ok, print, save, copy}) buttons->addWidget(b);
  buttons->addStretch();
  root->addLayout(buttons);
  QObject::connect(ok, &QPushButton::clicked, &d, &QDialog::accept);
  // A click on the picture closes the window too.
  struct TClickCloses : QObject {
    using QObject::QObject;
    // The filter's parent must be the dialog, as accept is called on it. True swallows the
    // release; other events go on to the label.
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() != QEvent::MouseButtonRelease) return false;
      static_cast<QDialog*>(parent())->accept();
      return true;
    }
  };
  image->installEventFilter(new TClickCloses(&d));
  QObject::connect(copy, &QPushButton::clicked, &d, [&pic] { QApplication::clipboard()->setPixmap(pic); });
  QObject::connect(print, &QPushButton::clicked, &d, [&pic] { PrintPicture(pic.toImage()); });
  QObject::connect(save, &QPushButton::clicked, &d, [&] {
    // The folder of the last save is kept per owning window.
    std::string key = std::string(kApplicationRegistryKey) + "\\" + (t.Owner.empty() ? "ImageWindow" : t.Owner);
    platform::Registry reg;
    std::string folder = reg.ReadString(key, "SaveImageDialogDir", S(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)));
    // A path ending in "k1.png" gives the filter "Png Files (*.png *.PNG)", and the same suffix is
    // added to the suggested name.
    QString ext = QFileInfo(Q(path)).suffix();
    QString filter = ext.left(1).toUpper() + ext.mid(1).toLower() + " Files (*." + ext + " *." + ext.toUpper() + ")";
    QString name = QFileDialog::getSaveFileName(&d, Q(t.Save), QDir(Q(folder)).filePath(Q(suggestedName) + "." + ext),
                                                filter);
    if (name.isEmpty()) return;
    pic.save(name);
    reg.WriteString(key, "SaveImageDialogDir", S(QFileInfo(name).absolutePath()));
  });
  d.adjustSize();
  // A negative coordinate leaves the place to Qt. The size is adjusted before this, because the
  // placing reckons with the window's width and height.
  if (t.X >= 0 && t.Y >= 0) {
    auto [left, top] = PlacePictureWindow(t.X, t.Y, d.width(), d.height(), screen.height());
    d.move(left, top);
  }
  ExecWithHook(d, "image");
}

}  // namespace xqel::windows
