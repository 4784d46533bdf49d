// The splash screen shown while the server starts: a picture with the
// localised title and about text and a running marquee. It is kept for at
// least three seconds (without marquee) or until the marquee has run out,
// and hidden when the request path is ready or a message must be shown.
// Only one splash exists at a time, and only where a display exists; the
// logic (when it is suppressed, which texts, where the marquee goes, when it
// ends) is plain code.
#pragma once

#include <string>
#include <string_view>

namespace xqel {

struct TxQELSplashChoice;

// The shortest time a splash without marquee stays.
inline constexpr int kSplashMinimumMs = 3000;

// A quick-start window or file, or the helper window of the libraries, asks
// for no splash.
bool SplashSuppressed();

// The language of the splash: the Value of the element DefaultLanguage in
// the text of "xQELServicePack.xQEL"; "ENGB" when missing or blank.
std::string SplashLanguage(std::string_view servicePackText);

struct TxQELSplashTexts {
  std::string Language;
  std::string Title;  // MSG_SPLASHTITLE
  std::string About;  // MSG_ABOUTTEXT04 without "/B/"
};
TxQELSplashTexts ReadSplashTexts(const std::string& programFolder);
// The installation's default language: SplashLanguage of the program
// folder's "xQELServicePack.xQEL".
std::string InstallationLanguage(const std::string& programFolder);

// The loading panel starts 20 pixels right of the about text's right edge
// and keeps its own right edge.
struct TxQELSplashPanel {
  int Left = 323;
  int Width = 125;
};
TxQELSplashPanel PlaceLoadingPanel(int aboutTextRight);

// The marquee of the loading panel: a block that runs across the panel a
// number of rounds, one step per tick, its step growing as it accelerates;
// its end is reported once the last round is over (or when it is stopped).
class TxQELMarquee {
 public:
  static constexpr int kBlockWidth = 24;

  // Ticks of intervalMs, first step in pixels, rounds to run, growth of the
  // step at each acceleration.
  TxQELMarquee(int intervalMs, int step, int rounds, int growth);
  // Every everyTicks ticks the step grows, up to maxStep.
  void Accelerate(int everyTicks, int maxStep);
  // One tick on a panel trackWidth pixels wide; true once finished.
  bool Tick(int trackWidth);
  void Finish() { finished_ = true; }

  int IntervalMs() const { return intervalMs_; }
  int Position() const { return position_; }
  int Step() const { return step_; }
  int Round() const { return round_; }
  bool Finished() const { return finished_; }

 private:
  int intervalMs_;
  int step_;
  int rounds_;
  int growth_;
  int accelerateEvery_ = 0;
  int maxStep_ = 0;
  int ticks_ = 0;
  int position_ = -kBlockWidth;
  int round_ = 0;
  bool finished_ = false;
};

// The splash module, main thread only (HideSplashScreen may be called from
// any thread).
void ShowSplashScreen(const std::string& pictureFile, bool marquee, bool forced);
// What the command line's splash switch asked for.
void ShowSplashScreenFor(const TxQELSplashChoice& choice);
void WaitAndHideSplashScreen();
void HideSplashScreen();
void CloseSplashScreen();
bool SplashScreenExists();
bool SplashScreenVisible();

}  // namespace xqel
