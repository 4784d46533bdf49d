/*
 * Runs the basket window modally: the archive grid picks one basket, and the grid below it lists
 * that basket's positions. The window keeps little state of its own. A row change goes to the
 * basket model, which reads the positions, and only when that succeeds are the heading, the lower
 * grid and the archive selection brought in line with the model. Both tables read straight from
 * the model's data sets, so the model has to outlive the window and a table is reset after its
 * data changes. Column order, column widths and the lower panel's height are loaded when the
 * window is built and stored again at its end, while the positions' layout is also stored before
 * each switch to another basket.
 */
#include <QAbstractTableModel>
#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <functional>

#include "framework/Text.h"
#include "platform/Registry.h"
#include "windows/grid/WindowHelpers.h"
#include "windows/gridui/QtWindowHelpers.h"
#include "windows/order/BasketModel.h"
#include "windows/order/BasketService.h"
#include "windows/orderui/OrderUi.h"

namespace xqel::windows {

namespace {

// The length is passed along, so a zero byte inside the text does not cut it short.
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string S(const QString& s) { return s.toUtf8().toStdString(); }

// One data set's visible columns.
class TBasketTable : public QAbstractTableModel {
 public:
  // Both arguments are kept as references, and the fields point into the column list. The data set
  // and the column list must therefore stay in place for as long as the table is used.
  TBasketTable(const TxQELCustomDataSet& data, const std::vector<TGridColumn>& columns)
      : data_(data), columns_(columns) {}
  void Refresh(const std::vector<std::string>& order) {
    beginResetModel();
    fields_.clear();
    // The outer loop follows the wanted order, so the model's columns come out in that order. A
    // name that matches no column, or only a hidden one, is skipped. With the order C, A, B and B
    // hidden, the table has two columns, C and A.
    for (const auto& f : order)
      for (const auto& c : columns_)
        if (c.Visible && IEquals(c.Field, f)) fields_.push_back(&c);
    endResetModel();
  }
  const std::vector<const TGridColumn*>& Fields() const { return fields_; }
  int rowCount(const QModelIndex& p = {}) const override {
    return p.isValid() ? 0 : static_cast<int>(data_.RecordCount());
  }
  int columnCount(const QModelIndex& p = {}) const override {
    return p.isValid() ? 0 : static_cast<int>(fields_.size());
  }
  QVariant data(const QModelIndex& i, int role) const override {
    if (!i.isValid()) return {};
    const TGridColumn* c = fields_.at(static_cast<std::size_t>(i.column()));
    if (role == Qt::DisplayRole) {
      // The field is looked up by name at each call, because the order of the grid's columns is
      // independent of the data set's. A column whose field the data set lacks stays in the grid
      // with empty cells. The row is used as it comes, so the view must be reset whenever the
      // number of records changes.
      int f = data_.FieldIndex(c->Field);
      return f < 0 ? QVariant() : Q(data_.Rows()[static_cast<std::size_t>(i.row())][static_cast<std::size_t>(f)].AsString());
    }
    if (role == Qt::TextAlignmentRole)
      return int((c->RightAligned ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    return {};
  }
  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    if (o != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columnCount()) return {};
    return Q(fields_[static_cast<std::size_t>(section)]->Label);
  }

 private:
  const TxQELCustomDataSet& data_;
  const std::vector<TGridColumn>& columns_;
  std::vector<const TGridColumn*> fields_;
};

// The archive grid: after a key or a click has done its work (the view moves
// the current row, then selects), the grid shows the basket that is chosen:
// one that could not be read is not.
class TArchiveView : public QTableView {
 public:
  using QTableView::QTableView;
  // Called after the base class has finished with the event. Called earlier, its correction would
  // be overridden by the selection the view still has to make.
  std::function<void()> ShowChosen;

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    QTableView::keyPressEvent(e);
    if (ShowChosen) ShowChosen();
  }
  void mousePressEvent(QMouseEvent* e) override {
    QTableView::mousePressEvent(e);
    if (ShowChosen) ShowChosen();
  }
};

// The model decides which basket is chosen, and the archive grid only follows it. A selection made
// in code raises the same change signal as one made by the user, and SelectArchiveRow ends that
// loop by ignoring the row that is already chosen.
class TBasketWindow : public QDialog, public IBasketWindowDriver {
 public:
  explicit TBasketWindow(TBasketModel& m)
      : QDialog(QApplication::activeWindow()), m_(m), archive_(m.Archive(), m.ArchiveColumns()),
        positions_(m.Positions(), m.PositionColumns()) {
    setObjectName("TxQELLIBUIShopV1Form");
    setWindowTitle(Q(m.Caption()));
    setStyleSheet("QDialog { background: white; } QHeaderView::section { background: rgb(220,235,246); }");
    setMinimumSize(480, 580);
    resize(696, 480);
    // Only the exact setting "0" removes the system menu; an empty or different value leaves the
    // flags alone.
    if (m.Settings().SystemMenu == "0") setWindowFlags(windowFlags() & ~Qt::WindowSystemMenuHint);
    auto* root = new QVBoxLayout(this);
    splitter_ = new QSplitter(Qt::Vertical, this);
    auto* top = new QWidget(splitter_);
    auto* topLayout = new QVBoxLayout(top);
    auto* archiveLabel = new QLabel(Q(m.Program(12)), top);
    archiveLabel->setObjectName("LabelArchive");
    topLayout->addWidget(archiveLabel);
    auto* archiveView = new TArchiveView(top);
    archiveView->ShowChosen = [this] { ShowChosenBasket(); };
    archiveGrid_ = MakeGrid(archiveView, &archive_, "DBGridArchive");
    topLayout->addWidget(archiveGrid_);
    auto* bottom = new QWidget(splitter_);
    auto* bottomLayout = new QVBoxLayout(bottom);
    positionsLabel_ = new QLabel(bottom);
    positionsLabel_->setObjectName("LabelPosten");
    bottomLayout->addWidget(positionsLabel_);
    positionsGrid_ = MakeGrid(new QTableView(bottom), &positions_, "DBGridPosten");
    bottomLayout->addWidget(positionsGrid_);
    splitter_->addWidget(top);
    splitter_->addWidget(bottom);
    splitter_->setToolTip(Q(m.Program(19)));
    root->addWidget(splitter_, 1);
    auto* bar = new QHBoxLayout();
    bar->addStretch();
    ok_ = new QPushButton(Q(m.Settings().OkCaption), this);
    ok_->setObjectName("BtnOk");
    cancel_ = new QPushButton(Q(m.Settings().CancelCaption), this);
    cancel_->setObjectName("BtnCancel");
    help_ = new QPushButton(Q(m.Settings().HelpCaption), this);
    help_->setObjectName("BtnHelp");
    bar->addWidget(ok_);
    bar->addWidget(cancel_);
    bar->addWidget(help_);
    // Without help the button goes and OK and Cancel move right.
    help_->setVisible(m.HelpShown());
    help_->setEnabled(m.HelpEnabled());
    connect(help_, &QPushButton::clicked, this, [this] { ShowHelp(); });
    root->addLayout(bar);
    connect(ok_, &QPushButton::clicked, this, [this] { ClickOk(); });
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    // The lower panel keeps its height when the window grows or shrinks; the
    // height is the stored one until the user drags the splitter.
    splitter_->setStretchFactor(0, 1);
    splitter_->setStretchFactor(1, 0);
    // 350 pixels is the height used while the registry holds no value.
    bottomHeight_ = TDraggedPanelSize(
        static_cast<double>(platform::Registry().ReadInteger(BasketWindowRegistryKey(), "PanelBottomHeight", 350)));
    bottomHeight_.Follow(splitter_, 1);
    ApplyLayout("Archive");
    // The selection model exists only once MakeGrid has set the grid's model, so the connection
    // has to come after it. An invalid index, as after a reset of the table, is no choice and is
    // ignored.
    connect(archiveGrid_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& i) {
              if (i.isValid()) SelectArchiveRow(static_cast<std::size_t>(i.row()));
            });
    // The positions are shown before the first row is selected. If the model already stands on row
    // 0, the selection then finds its basket shown and does not read it a second time.
    ShowPositions();
    if (m.Archive().RecordCount()) archiveGrid_->selectRow(0);
    ClickFocusedButtonsOnEnter(this);
  }

  bool Run() {
    // A timer of zero fires once the modal loop is running, so the hook gets a window that can be
    // driven. Called directly, it would run before the window is executed.
    QTimer::singleShot(0, this, [this] {
      if (const auto& hook = BasketWindowShownHook()) hook(*this);
    });
    // What follows runs for Cancel as well as for OK, so layout changes are kept whichever way the
    // window closes.
    bool ok = ExecActivated(*this) == QDialog::Accepted;
    // The layouts and the panel height outlive the window.
    platform::Registry().WriteInteger(BasketWindowRegistryKey(), "PanelBottomHeight", std::lround(bottomHeight_.Size()));
    StoreLayout("Archive");
    StoreLayout("Positions");
    return ok;
  }

  // ---- IBasketWindowDriver --------------------------------------------------------------------
  TBasketModel& Model() override { return m_; }
  // The basket of an archive row is chosen once its positions are read; one
  // that cannot be read is said in words, and the basket shown stays chosen.
  void SelectArchiveRow(std::size_t row) override {
    // Both conditions count: before the first ShowPositions even the model's own row must go
    // through. Afterwards this return stops the reselection in ShowChosenBasket from reading the
    // basket again.
    if (row == m_.ArchiveRow() && positionsShown_) return;
    // ShowPositions loads the layout from the registry again. Without storing it first, columns
    // the user has just moved or resized would fall back to their earlier state with each change
    // of basket.
    StoreLayout("Positions");
    if (RunWindowHandlerShown(this, m_.Settings().Language, [&] { m_.SelectArchiveRow(row); },
                              [this] { ShowChosenBasket(); })) {
      ShowPositions();
      ShowChosenBasket();
    }
  }
  std::string CellText(const std::string& grid, std::size_t row, const std::string& field) const override {
    // Any name other than "Archive" means the positions. An unknown field or a row past the end
    // gives an empty text.
    const TBasketTable& t = grid == "Archive" ? archive_ : positions_;
    for (std::size_t c = 0; c < t.Fields().size(); ++c)
      if (IEquals(t.Fields()[c]->Field, field))
        return S(t.data(t.index(static_cast<int>(row), static_cast<int>(c)), Qt::DisplayRole).toString());
    return {};
  }
  // Asks whether the button was hidden explicitly, so the answer does not depend on the window
  // itself being on screen.
  bool HelpVisible() const override { return !help_->isHidden(); }
  bool HelpEnabled() const override { return help_->isEnabled(); }
  // OK reads what the answer adds to the positions first: a part that
  // cannot be read keeps the window open and says so.
  void ClickOk() override {
    // The window closes only when the handler reports success.
    if (RunWindowHandlerShown(this, m_.Settings().Language, [this] { m_.PrepareAnswer(); })) accept();
  }
  void ClickCancel() override { reject(); }

 protected:
  // Laid out, the window shows the lower panel at its height (the splitter
  // would scale sizes set before it has its own).
  void showEvent(QShowEvent* e) override {
    QDialog::showEvent(e);
    // Only the first showing places the panel; a later one must not undo what the user has dragged
    // since.
    if (panelPlaced_) return;
    panelPlaced_ = true;
    // The layout is forced now, because the splitter's height is read two lines further on and
    // would otherwise not be final.
    layout()->activate();
    const int bottom = static_cast<int>(std::lround(bottomHeight_.Size()));
    // The handle takes its share first. With a splitter 540 high, a handle of 5 and a lower panel
    // of 350, the archive gets 185. A stored height larger than the total gives the archive 0
    // instead of a negative size.
    const int total = splitter_->height() - splitter_->handleWidth();
    splitter_->setSizes({std::max(0, total - bottom), bottom});
  }
  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_F1) {
      ShowHelp();
      return;
    }
    QDialog::keyPressEvent(e);
  }

 private:
  void ShowHelp() {
    // F1 arrives here even when the button is hidden or disabled, so the model's setting is asked
    // again.
    if (m_.HelpEnabled()) OpenHelpPage(m_.Settings().Language);
  }
  static QTableView* MakeGrid(QTableView* g, TBasketTable* model, const char* name) {
    g->setObjectName(name);
    g->setModel(model);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    // Tab goes from control to control: never from cell to cell, nor on to
    // the next basket.
    g->setTabKeyNavigation(false);
    g->horizontalHeader()->setSectionsMovable(true);
    g->horizontalHeader()->setStretchLastSection(true);
    g->verticalHeader()->setDefaultSectionSize(20);
    return g;
  }
  // Hidden columns are listed too; TBasketTable::Refresh leaves them out later.
  static std::vector<std::string> Fields(const std::vector<TGridColumn>& columns) {
    std::vector<std::string> f;
    for (const auto& c : columns) f.push_back(c.Field);
    return f;
  }
  void ApplyLayout(const std::string& grid) {
    bool archive = grid == "Archive";
    const auto& columns = archive ? m_.ArchiveColumns() : m_.PositionColumns();
    std::map<std::string, int> widths;
    // The two grids share one registry key, so each passes its own pair of names; with the same
    // pair one layout would overwrite the other.
    auto order = LoadGridLayout(BasketWindowRegistryKey(), Fields(columns), archive ? "ARI" : "PRI",
                                archive ? "ARW" : "PRW", &widths);
    TBasketTable& t = archive ? archive_ : positions_;
    QTableView* g = archive ? archiveGrid_ : positionsGrid_;
    // The table is reset before the widths are set, because the width loop runs over the columns
    // this call has just put in place.
    t.Refresh(order);
    int charWidth = g->fontMetrics().averageCharWidth();
    for (std::size_t c = 0; c < t.Fields().size(); ++c) {
      auto it = widths.find(t.Fields()[c]->Field);
      // A stored width wins and is in pixels. Otherwise the column's width counts characters: 12
      // characters at an average of 6 pixels, plus 8 for the margin, give 80.
      g->setColumnWidth(static_cast<int>(c), it != widths.end() ? it->second : t.Fields()[c]->Width * charWidth + 8);
    }
  }
  void StoreLayout(const std::string& grid) {
    bool archive = grid == "Archive";
    TBasketTable& t = archive ? archive_ : positions_;
    QTableView* g = archive ? archiveGrid_ : positionsGrid_;
    // A grid that has no columns yet must not replace the stored layout with an empty one.
    if (t.Fields().empty()) return;
    std::vector<std::pair<int, std::string>> byVisual;
    std::map<std::string, int> widths;
    for (std::size_t c = 0; c < t.Fields().size(); ++c) {
      // Dragging a header changes only the visual position, not the model's column number. If C is
      // dragged before A and B, the pairs are A 1, B 2, C 0, and sorting them gives C, A, B.
      byVisual.emplace_back(g->horizontalHeader()->visualIndex(static_cast<int>(c)), t.Fields()[c]->Field);
      widths[t.Fields()[c]->Field] = g->columnWidth(static_cast<int>(c));
    }
    std::sort(byVisual.begin(), byVisual.end());
    std::vector<std::string> order;
    for (auto& [v, f] : byVisual) order.push_back(f);
    SaveGridLayout(BasketWindowRegistryKey(), order, widths, archive ? "ARI" : "PRI", archive ? "ARW" : "PRW");
  }
  // The archive grid's current row is the chosen basket's (its change
  // handler then finds it chosen already).
  void ShowChosenBasket() {
    // With an empty archive there is no row to select.
    if (!m_.Archive().RecordCount()) return;
    const QModelIndex i = archiveGrid_->selectionModel()->currentIndex();
    const int row = static_cast<int>(m_.ArchiveRow());
    // The current row and the selected row are checked separately, since after a failed read they
    // can differ: basket 2 may be current again while the view has gone on to select row 3.
    // Selecting the row sets both.
    const QModelIndexList selected = archiveGrid_->selectionModel()->selectedRows();
    if (!i.isValid() || i.row() != row || selected.size() != 1 || selected.front().row() != row)
      archiveGrid_->selectRow(row);
  }
  void ShowPositions() {
    positionsLabel_->setText(Q(m_.PositionsHeading()));
    // This resets the positions table, which is what makes the grid pick up the new basket's rows.
    ApplyLayout("Positions");
    positionsShown_ = true;
  }

  TBasketModel& m_;
  // Built from references into the model, so they are declared after it.
  TBasketTable archive_, positions_;
  QSplitter* splitter_;
  TDraggedPanelSize bottomHeight_;
  bool panelPlaced_ = false;
  QTableView *archiveGrid_, *positionsGrid_;
  QLabel* positionsLabel_;
  QPushButton *ok_, *cancel_, *help_;
  // False until the positions have been shown for the first time; see SelectArchiveRow.
  bool positionsShown_ = false;
};

}  // namespace

// The window lives only for this call, and the result is true for OK. Whatever was chosen is left
// in the caller's model.
bool RunBasketWindow(TBasketModel& model) {
  TBasketWindow w(model);
  return w.Run();
}

}  // namespace xqel::windows
