// The product grid window service xQELLIBUIGridV1 and the seam to its window:
// the service prepares the model on the request's thread and hands it to a
// window made on the GUI thread by the factory the composition root sets.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "windows/grid/GridModel.h"

class TxQELService;

void xQELLIBUIGridV1_XML_Execute(const std::string& request, std::string& answer);

namespace xqel::windows {

// The browser page's object and its procedure, handed to the window by
// handle: the procedure is invoked with the object and one call text.
struct TBrowserPage {
  std::string Name;
};
using TBrowserProcedure = std::function<void(TBrowserPage& page, const std::string& callText)>;

// What a test (or an automation) can do with a shown window.
class IGridWindowDriver {
 public:
  virtual ~IGridWindowDriver() = default;
  virtual TGridModel& Model() = 0;
  virtual void ClickTitle(const std::string& field) = 0;
  virtual void TypeSearch(const std::string& text) = 0;
  virtual std::string SearchText() const = 0;
  virtual bool StopShown() const = 0;
  // Selects the view rows as the user would with Ctrl held.
  virtual void SelectRows(const std::vector<std::size_t>& viewRows) = 0;
  virtual void ClickOrder() = 0;
  virtual void ClickOk() = 0;
  virtual void ClickCancel() = 0;
  // What the grid's cell shows (the table view's own text).
  virtual std::string CellText(std::size_t viewRow, const std::string& field) const = 0;
  virtual std::string HeaderText() const = 0;
  virtual std::string FinalCellText(std::size_t row, const std::string& field) const = 0;
  virtual bool SaveScreenshot(const std::string& path) = 0;
  // Runs an action as its menu item would: "Legend", "Photo", "Compare",
  // "Accessories", "DataSheet", "Documentation", "Configure", "Cad", "Copy".
  virtual void RunAction(const std::string& name) = 0;
  // The name of the window that receives the browser's registered messages.
  virtual std::string MessageWindowName() const = 0;
  // The popup menu of a header control ("Image", "ImageSym", "LabelType",
  // "LabelDesignation", "LabelBTX", "LabelSTX", "LabelTopFeatures") or the
  // search field's column menu ("SearchField"): its visible items as
  // "caption", with "*" in front when checked and "-" when disabled
  // (separators left out); ChoosePopupItem runs the item at that place.
  virtual std::vector<std::string> PopupItems(const std::string& control) = 0;
  virtual void ChoosePopupItem(const std::string& control, std::size_t item) = 0;
  // Clicks the header's picture or symbol ("Image", "ImageSym").
  virtual void ClickPicture(const std::string& control) = 0;
  // The clipboard: its text, or "image WxH" when it holds a picture.
  virtual std::string Clipboard() const = 0;
  // Shows the hint of a control ("DBGrid", "FinalGrid", "Splitter") as the
  // mouse resting on it would: "text|#rrggbb" (the hint's background).
  virtual std::string ShowHint(const std::string& control) = 0;
  // Whether the search field has the keyboard focus.
  virtual bool SearchFocused() const = 0;
  // A control by name: "hidden", "disabled" or "enabled" ("" when there is
  // none); or a size: "GridRowHeight", "WindowWidth", "WindowHeight",
  // "FontSize.Cell" and "FontSize.Title" (the point size of the first row's
  // cell and of the title in the sort column), "FontSize.<control>"; or
  // "ColumnOrder", the grid's fields from the left joined by ",".
  virtual std::string ControlState(const std::string& name) const = 0;
  // The grid's label of a column (it follows the translations).
  virtual std::string ColumnLabel(const std::string& field) const = 0;
  // The help button (F1 does the same).
  virtual void ClickHelp() = 0;
  virtual void Resize(int width, int height) = 0;
  // The width of a grid ("DBGrid", "FinalGrid") that its visible columns leave free.
  virtual int SpareGridWidth(const std::string& control) const = 0;
};

// A window over a model; made and used on the GUI thread only.
class IGridWindow {
 public:
  virtual ~IGridWindow() = default;
  // Shows modally; true when closed with OK.
  virtual bool ShowModal() = 0;
  // Shows without waiting (direct search); the window frees itself at close.
  virtual void ShowModeless() = 0;
};

using GridWindowFactory =
    std::function<std::unique_ptr<IGridWindow>(std::shared_ptr<TGridModel> model, TxQELService* caller)>;
void SetGridWindowFactory(GridWindowFactory factory);

// Called on the GUI thread once a window is shown (tests drive it from here).
void SetGridWindowShownHook(std::function<void(IGridWindowDriver&)> hook);
const std::function<void(IGridWindowDriver&)>& GridWindowShownHook();

// The registry key of the grid window's form.
std::string GridWindowRegistryKey();
// The registry value names of the panel heights in a mode.
std::string PanelHeightValueName(const std::string& panel, const std::string& userMode);
// A stored PanelBottom height shown within its limits (100 to 150).
int ClampFinalHeight(int height);

}  // namespace xqel::windows
