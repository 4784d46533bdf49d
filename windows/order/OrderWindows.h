// The seam between the order services and their windows: the Qt layer sets
// the window functions once at start; the services call them on the GUI
// thread. No Qt type appears here.
#pragma once

#include <functional>
#include <string>

#include "windows/order/OrderDialogModel.h"

namespace xqel::windows {

class TBasketModel;

// One configuration in the configurator window.
struct TConfiguratorRequest {
  std::string CallerKey, CancelCaption, Caption, SessionId, Language, PartNo, ID1, ID2;
  std::string BaseUrl;  // the catalogue's page address ("http://host:port/xQEL/xQEL.asp")
  // What the user is told when no web view can show the page.
  std::string NotShownNotice;
};
struct TConfiguratorResult {
  std::string PartNo, ID1, ID2;
};

// What a test (or an automation) can do with a shown order dialog.
class IOrderDialogDriver {
 public:
  virtual ~IOrderDialogDriver() = default;
  virtual TOrderDialogModel& Model() = 0;
  virtual void TypeXItem(const std::string& text) = 0;
  virtual void SpinXItem(bool up) = 0;
  virtual void TypeQuantity(const std::string& text) = 0;
  virtual void ChooseCustNo(int index) = 0;
  virtual void TypeCustNo(const std::string& text) = 0;
  virtual void TickNewShop(bool ticked) = 0;
  virtual void TypeNewShopName(const std::string& text) = 0;
  virtual void OpenRemarksEditor() = 0;
  virtual void ClickOk() = 0;
  virtual void ClickCancel() = 0;
  virtual void ClickConfigure() = 0;
  // What a control shows ("ID", "PartNo", "Price", "PriceTotal", "Quantity",
  // "XItem", "CustNo", "Remarks", "Caption") and whether its row is visible.
  virtual std::string Text(const std::string& control) const = 0;
  virtual bool RowVisible(EOrderRow row) const = 0;
  virtual bool SaveScreenshot(const std::string& path) = 0;
};

struct TOrderWindows {
  // Shows the order dialog modally; true when it closed with OK. configure
  // runs the configurator for the dialog's part.
  std::function<bool(TOrderDialogModel& model,
                     const std::function<bool(TConfiguratorResult&)>& configure)>
      OrderDialog;
  std::function<bool(const TFavouriteQuestion& question)> ConfirmOverwrite;
  std::function<bool(const TConfiguratorRequest& request, TConfiguratorResult& result)> Configurator;
  // The basket window: runs the model modally; true when closed with OK.
  std::function<bool(TBasketModel& model)> Basket;
};
void SetOrderWindows(TOrderWindows windows);
TOrderWindows OrderWindows();

// What a test can do with a shown basket window.
class IBasketWindowDriver {
 public:
  virtual ~IBasketWindowDriver() = default;
  virtual TBasketModel& Model() = 0;
  virtual void SelectArchiveRow(std::size_t row) = 0;
  // What a grid cell shows ("Archive" or "Positions").
  virtual std::string CellText(const std::string& grid, std::size_t row, const std::string& field) const = 0;
  virtual bool HelpVisible() const = 0;
  virtual bool HelpEnabled() const = 0;
  virtual void ClickOk() = 0;
  virtual void ClickCancel() = 0;
};
void SetBasketWindowShownHook(std::function<void(IBasketWindowDriver&)> hook);
const std::function<void(IBasketWindowDriver&)>& BasketWindowShownHook();

// The catalogue's address in the browser's reply to the view request.
std::string ConfiguratorBaseUrl(const std::string& browserReply);

// Called on the GUI thread once the order dialog is shown (tests drive it).
void SetOrderDialogShownHook(std::function<void(IOrderDialogDriver&)> hook);
const std::function<void(IOrderDialogDriver&)>& OrderDialogShownHook();

}  // namespace xqel::windows
