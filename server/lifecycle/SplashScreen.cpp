/*
 * Puts a picture with localised texts on the screen during the start and takes it down after a
 * wait. ShowSplashScreen builds the window held in g_splash, paints the texts into its picture and
 * shows it; WaitAndHideSplashScreen then handles messages until the marquee reports its end or the
 * minimum time is over. Hiding keeps the window object, while closing or a new show destroys it.
 * The window and the g_ variables belong to the main thread. Language lookup, panel placement and
 * marquee steps need no window, so they can run without a display.
 */
#include "server/lifecycle/SplashScreen.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <memory>

#include "framework/Archive.h"
#include "framework/Clock.h"
#include "framework/Folders.h"
#include "framework/Text.h"
#include "platform/Application.h"
#include "platform/Programs.h"
#include "server/startup/CommandLine.h"
#include "server/startup/MessageTable.h"

namespace xqel {

namespace {

// A stop has begun (the crash guard is armed from its first step): the splash
// keeps the start waiting no longer.
bool StopBegun() { return platform::UserInterfaceGuardArmed(); }

constexpr int kWidth = 454;
constexpr int kHeight = 341;
constexpr int kPanelTop = 325;
constexpr int kPanelHeight = 4;
// 448, the right edge that stays fixed while PlaceLoadingPanel moves the left one.
constexpr int kPanelRight = 323 + 125;
const QColor kTextColour(0x4C, 0x4C, 0x4C);
const QColor kMarqueeBack(0xF9, 0xF9, 0xF9);
const QColor kMarqueeBlock(0, 145, 220);

std::string ReadWhole(const std::string& path) {
  auto stream = xPACFileStream_Create(path);
  // A file that cannot be opened reads as empty. LoadPicture then keeps the picture it has, and
  // SplashLanguage falls back to "ENGB".
  if (!stream) return {};
  std::string out;
  char buf[8192];
  while (std::size_t n = stream->Read(buf, sizeof buf)) out.append(buf, n);
  return out;
}

// The marquee drawn on the loading panel, driven by a timer.
class MarqueePanel : public QWidget {
 public:
  MarqueePanel(QWidget* parent, std::function<void()> finished)
      : QWidget(parent), marquee_(14, 1, 4, 1), finished_(std::move(finished)) {
    // A tick comes about every 14 ms. The step starts at 1 pixel and grows by 1 at every eighth
    // tick, so it reaches its limit of 10 at tick 72, after about one second.
    marquee_.Accelerate(8, 10);
    timer_.setInterval(marquee_.IntervalMs());
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
      // The width is read at each tick, because PaintTexts resizes the panel after it has been
      // built. The update that follows a Stop paints the bare background, since the block is drawn
      // only while the timer runs.
      if (marquee_.Tick(width())) Stop();
      update();
    });
  }
  bool IsStarted() const { return timer_.isActive(); }
  void Start() {
    if (!marquee_.Finished()) timer_.start();
  }
  // A stopped marquee has ended: nobody waits for it any longer.
  void Stop() {
    timer_.stop();
    if (!marquee_.Finished()) marquee_.Finish();
    if (finished_) {
      // The callback is taken out of the member before it is called, so it runs once even though
      // Stop comes again when the window is hidden after the last round.
      auto f = std::move(finished_);
      finished_ = nullptr;
      f();
    }
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), kMarqueeBack);
    if (IsStarted()) p.fillRect(QRect(marquee_.Position(), 0, TxQELMarquee::kBlockWidth, height()), kMarqueeBlock);
  }

 private:
  TxQELMarquee marquee_;
  QTimer timer_;
  std::function<void()> finished_;
};

// TSplashScreen: the picture (Image1) with the texts, and the loading panel
// (PanelLoadingMain holding PanelLoading) with the marquee.
class SplashWindow : public QWidget {
 public:
  SplashWindow(TxQELSplashTexts texts, bool marquee)
      : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint), texts_(std::move(texts)) {
    setFixedSize(kWidth, kHeight);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setCursor(Qt::BusyCursor);
    image1_ = new QLabel(this);
    image1_->setGeometry(0, 0, kWidth, kHeight);
    picture_ = BuiltInPicture();
    // Made after image1_, so it lies above the label, which fills the whole window.
    panelMain_ = new QWidget(this);
    panelMain_->setGeometry(323, kPanelTop, 125, kPanelHeight);
    panelMain_->setAutoFillBackground(true);
    panelMain_->setPalette(pal);
    if (marquee) {
      // The flag that Finished returns is set here, at the marquee's end. Without a marquee it is
      // true from the beginning, so nothing waits for a panel that does not exist.
      panel_ = new MarqueePanel(panelMain_, [this] { finished_ = true; });
      panel_->setGeometry(0, 0, 125, kPanelHeight);
    } else {
      panelMain_->hide();
      finished_ = true;
    }
    if (QScreen* screen = QGuiApplication::primaryScreen())
      move(screen->availableGeometry().center() - rect().center());
  }

  // Data that is missing or cannot be decoded leaves picture_ as it was. Other proportions are
  // stretched to 454 by 341, because scaled ignores the aspect ratio by default. Call it before
  // PaintTexts, which copies picture_.
  void LoadPicture(const std::string& file) {
    std::string bytes = ReadWhole(file);
    QPixmap loaded;
    if (!bytes.empty() && loaded.loadFromData(reinterpret_cast<const uchar*>(bytes.data()),
                                              static_cast<uint>(bytes.size())))
      picture_ = loaded.scaled(kWidth, kHeight);
  }

  void PaintTexts() {
    // The texts go onto a copy, so picture_ itself stays free of them.
    QPixmap canvas = picture_;
    QPainter p(&canvas);
    p.setPen(kTextColour);
    QFont font("MS Shell Dlg 2");
    font.setPointSize(19);
    p.setFont(font);
    p.drawText(QRect(QPoint(9, 36), QPoint(450, 76)), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
               QString::fromStdString(texts_.Title));
    font.setPointSize(8);
    p.setFont(font);
    const QString about = QString::fromStdString(texts_.About);
    // The width of the about text depends on language and font, so it is measured first and the
    // loading panel is placed to its right.
    QRect measured = QFontMetrics(font).boundingRect(QRect(QPoint(8, 319), QPoint(450, 337)),
                                                     Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, about);
    TxQELSplashPanel place = PlaceLoadingPanel(measured.right());
    panelMain_->setGeometry(place.Left, kPanelTop, place.Width, kPanelHeight);
    if (panel_) panel_->setGeometry(0, 0, place.Width, kPanelHeight);
    p.drawText(measured, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, about);
    // The painter must let go of canvas before the label takes the pixmap.
    p.end();
    image1_->setPixmap(canvas);
  }

  bool Finished() const { return finished_; }
  void StartMarquee() {
    if (panel_ && !panel_->IsStarted()) panel_->Start();
  }
  void StopMarquee() {
    if (panel_) panel_->Stop();
  }

 protected:
  void showEvent(QShowEvent*) override {
    // The private message that starts the marquee once the splash shows.
    QMetaObject::invokeMethod(this, [this] { StartMarquee(); }, Qt::QueuedConnection);
  }
  // Hiding counts as the marquee's end: Stop sets finished_ through the callback. A wait loop that
  // is handling messages when a posted hide arrives therefore ends too.
  void hideEvent(QHideEvent*) override { StopMarquee(); }

 private:
  static QPixmap BuiltInPicture() {
    QPixmap pm(kWidth, kHeight);
    pm.fill(Qt::white);
    QPainter p(&pm);
    p.fillRect(QRect(0, 0, kWidth, 6), kMarqueeBlock);
    return pm;
  }

  TxQELSplashTexts texts_;
  QPixmap picture_;
  QLabel* image1_ = nullptr;
  QWidget* panelMain_ = nullptr;
  MarqueePanel* panel_ = nullptr;
  bool finished_ = false;
};

// The splash unit's state.
std::unique_ptr<SplashWindow> g_splash;
bool g_marquee = false;
// Kept from the last ShowSplashScreen, so that the wait does not hide a forced splash because of
// SplashSuppressed.
bool g_forced = false;
std::int64_t g_shownTick = 0;

std::int64_t SinceShown() { return GetClock().TickMs() - g_shownTick; }

}  // namespace

// ---- logic ---------------------------------------------------------------------------

bool SplashSuppressed() {
  if (JIsWindowRunning("xQELQuickStart", false)) return true;
  if (JFileExists(ResolveCaseInsensitive(JoinPath(xQELGetApplicationsBinDir(), "xQELQuickStart")))) return true;
  return JIsWindowRunning("xQELDll_Helper", true);
}

// A plain text search, not an XML parse: the first "<DefaultLanguage" counts, and Value must stand
// before the next '>'. For example, <DefaultLanguage Value=" DEDE "/> gives "DEDE". A value
// without quotes, without its closing quote or made of blanks gives "ENGB".
std::string SplashLanguage(std::string_view text) {
  std::string value;
  auto at = text.find("<DefaultLanguage");
  if (at != std::string_view::npos) {
    auto end = text.find('>', at);
    std::string_view tag = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    auto attr = tag.find("Value=");
    if (attr != std::string_view::npos && attr + 6 < tag.size()) {
      char quote = tag[attr + 6];
      if (quote == '"' || quote == '\'') {
        // "Value=" has six characters, so the quote is at attr + 6 and the value begins at attr +
        // 7. The closing quote must be of the same kind as the opening one.
        auto close = tag.find(quote, attr + 7);
        if (close != std::string_view::npos) value = std::string(tag.substr(attr + 7, close - attr - 7));
      }
    }
  }
  value = Trim(value);
  return value.empty() ? std::string("ENGB") : value;
}

std::string InstallationLanguage(const std::string& programFolder) {
  return SplashLanguage(ReadWhole(ResolveCaseInsensitive(JoinPath(programFolder, "xQELServicePack.xQEL"))));
}

TxQELSplashTexts ReadSplashTexts(const std::string& programFolder) {
  TxQELSplashTexts t;
  t.Language = InstallationLanguage(programFolder);
  auto table = TxQELMessageTable::Load(JoinPath(programFolder, "data/tables"), t.Language);
  // Without a message table the key itself becomes the text, so the splash can still be shown.
  auto text = [&](const char* key) { return table ? table->Text(key) : std::string(key); };
  t.Title = text("MSG_SPLASHTITLE");
  t.About = JStringReplaceW(text("MSG_ABOUTTEXT04"), "/B/", "", true, false);
  return t;
}

TxQELSplashPanel PlaceLoadingPanel(int aboutTextRight) {
  TxQELSplashPanel place;
  place.Left = aboutTextRight + 20;
  // A text ending at 300 gives Left 320 and Width 448 - 320 = 128. From a right edge of 428 on,
  // the width is 0 instead of negative.
  place.Width = std::max(0, kPanelRight - place.Left);
  return place;
}

TxQELMarquee::TxQELMarquee(int intervalMs, int step, int rounds, int growth)
    : intervalMs_(intervalMs), step_(step), rounds_(rounds), growth_(growth) {}

void TxQELMarquee::Accelerate(int everyTicks, int maxStep) {
  accelerateEvery_ = everyTicks;
  maxStep_ = maxStep;
}

bool TxQELMarquee::Tick(int trackWidth) {
  if (finished_) return true;
  ++ticks_;
  // The step grows before the block moves, so tick 8 already moves by 2 with the splash's
  // settings. ticks_ runs on across the rounds, which keeps the speed reached. On a track of 125
  // pixels the block has 149 to cover from -24, and the first round ends at tick 44.
  if (accelerateEvery_ > 0 && ticks_ % accelerateEvery_ == 0 && step_ < maxStep_)
    step_ = std::min(step_ + growth_, maxStep_);
  position_ += step_;
  if (position_ >= trackWidth) {
    // Each round starts with the block just outside the left edge; pixels run past the right edge
    // are not carried over.
    position_ = -kBlockWidth;
    if (++round_ >= rounds_) finished_ = true;
  }
  return finished_;
}

// ---- the splash ----------------------------------------------------------------------

void ShowSplashScreen(const std::string& pictureFile, bool marquee, bool forced) {
  // The old window goes first, so a call that returns early below leaves no splash at all.
  g_splash.reset();
  g_forced = forced;
  if (!forced && SplashSuppressed()) return;
  if (!platform::HasDisplay()) return;
  // Qt needs the application object before the first widget is made.
  platform::EnsureApplication();
  g_marquee = marquee;
  g_splash = std::make_unique<SplashWindow>(ReadSplashTexts(xQELGetApplicationsBinDir()), marquee);
  if (!pictureFile.empty()) g_splash->LoadPicture(pictureFile);
  g_splash->PaintTexts();
  g_shownTick = GetClock().TickMs();
  // show leaves the painting to the event loop, so repaint draws the picture before this returns.
  // The marquee's start is queued by showEvent and waits until messages are handled.
  g_splash->show();
  g_splash->repaint();
}

void ShowSplashScreenFor(const TxQELSplashChoice& choice) {
  if (choice.Show) ShowSplashScreen(choice.Picture, choice.Marquee, choice.Forced);
}

void WaitAndHideSplashScreen() {
  if (!platform::IsMainThread()) return;
  if (!g_forced && SplashSuppressed()) HideSplashScreen();
  if (!g_splash) return;
  // The marquee's queued start and its timer need ProcessMessages to run. g_splash is tested again
  // on each pass, because a handled message may close the splash.
  if (g_marquee) {
    if (SinceShown() < kSplashMinimumMs)
      for (int i = 0; i < 100 && g_splash; ++i) g_splash->repaint();
    while (g_splash && !g_splash->Finished() && !StopBegun()) platform::ProcessMessages(10);
  } else {
    // The time already spent since the showing counts: shown at tick 10000 and called at 11200,
    // the loop runs until 13000.
    while (g_splash && SinceShown() < kSplashMinimumMs && !StopBegun()) {
      g_splash->update();
      platform::ProcessMessages(10);
    }
  }
  HideSplashScreen();
}

void HideSplashScreen() {
  if (!platform::IsMainThread()) {
    // From another thread the hide is only posted, so the splash may still be visible when this
    // returns. Without an application there is no window to hide.
    if (platform::ApplicationExists()) platform::PostToMainThread([] { HideSplashScreen(); });
    return;
  }
  // The object stays, so SplashScreenExists remains true until CloseSplashScreen or the next show.
  if (g_splash) g_splash->hide();
}

void CloseSplashScreen() {
  if (platform::IsMainThread()) g_splash.reset();
}

bool SplashScreenExists() { return g_splash != nullptr; }
bool SplashScreenVisible() { return g_splash && g_splash->isVisible(); }

}  // namespace xqel
