/*
 * Shows the order dialog for one part and passes each entry on to the order model, which holds the
 * values and the rules. User input and the driver's calls meet in the same methods. Most of them
 * run through Handle, which takes a copy of the model, lets the handler work, and then either
 * redraws the dialog or puts the copy back. Refresh writes the model's state into the controls,
 * apart from the few texts that are set where they change. An event filter gives Enter, the arrow
 * keys and the remarks field their special behaviour, and the modal run ends with OK or Cancel.
 */
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QAbstractItemView>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

#include "framework/Text.h"
#include "platform/MessageBox.h"
#include "windows/gridui/QtWindowHelpers.h"
#include "windows/orderui/OrderUi.h"

namespace xqel::windows {

namespace {

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string S(const QString& s) { return s.toUtf8().toStdString(); }

// Drops the last three characters and appends ".." until the text fits.
QString FitIDText(const QString& text, const QFontMetrics& fm, int width) {
  // Each round shortens the text by one character, because from the second round on the three
  // dropped characters include the two dots added before. "ABCDEFGH" becomes "ABCDE..", then
  // "ABCD..". At three characters the loop stops even if the text is still too wide, so it cannot
  // run forever.
  QString t = text;
  while (fm.horizontalAdvance(t) > width && t.size() > 3) t = t.left(t.size() - 3) + "..";
  return t;
}

// The dialog works directly on the caller's model. Signals that only the user can raise are used
// for the texts and the customer box, so writing to those controls from code does not call the
// model again.
class TOrderDialog : public QDialog, public IOrderDialogDriver {
 public:
  TOrderDialog(TOrderDialogModel& model, std::function<bool(TConfiguratorResult&)> configure)
      : m_(model), configure_(std::move(configure)) {
    setObjectName("TxQELLIBUIOrderDialogV1Form");
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint);
    setStyleSheet("QDialog { background: white; } QLabel#Value { font-weight: bold; }");
    auto* root = new QVBoxLayout(this);
    designation_ = new QLabel(this);
    QFont bold = designation_->font();
    bold.setBold(true);
    designation_->setFont(bold);
    designation_->setWordWrap(true);
    root->addWidget(designation_);
    auto* rows = new QGridLayout();
    rows->setColumnMinimumWidth(1, 190);
    root->addLayout(rows);

    // The enum value serves as grid row and as index into both arrays, so it has to stay below 11.
    // Refresh goes through all 11 entries without a null check, which means each row must be added
    // here.
    auto addRow = [&](EOrderRow row, QWidget* value) {
      int r = static_cast<int>(row);
      auto* caption = new QLabel(this);
      captions_[r] = caption;
      values_[r] = value;
      rows->addWidget(caption, r, 0);
      rows->addWidget(value, r, 1);
    };
    id_ = new QLabel(this);
    id_->setObjectName("MemoID");
    addRow(EOrderRow::ID, id_);
    auto* partBox = new QWidget(this);
    auto* partLayout = new QHBoxLayout(partBox);
    partLayout->setContentsMargins(0, 0, 0, 0);
    partNo_ = new QLabel(partBox);
    partNo_->setObjectName("Value");
    mark_ = new QLabel(partBox);
    partLayout->addWidget(partNo_);
    partLayout->addWidget(mark_);
    partLayout->addStretch();
    addRow(EOrderRow::PartNo, partBox);
    packingUnit_ = new QLabel(this);
    addRow(EOrderRow::PackingUnit, packingUnit_);
    xItem_ = new QLineEdit(this);
    xItem_->setObjectName("MemoXItem");
    xItem_->setMaxLength(8);
    addRow(EOrderRow::XItem, Spinned(xItem_, xItemUp_, xItemDown_));
    quantity_ = new QLineEdit(this);
    quantity_->setObjectName("MemoQuantity");
    quantity_->setMaxLength(8);
    addRow(EOrderRow::Quantity, Spinned(quantity_, quantityUp_, quantityDown_));
    price_ = new QLabel(this);
    price_->setObjectName("PanelPrice");
    addRow(EOrderRow::Price, price_);
    total_ = new QLabel(this);
    total_->setObjectName("PanelPriceTotalUser");
    addRow(EOrderRow::PriceTotal, total_);
    custNo_ = new QComboBox(this);
    custNo_->setObjectName("CustNoBox");
    // Decided once, at construction. A box that is not editable has no line edit, hence the null
    // checks wherever it is used.
    custNo_->setEditable(m_.CustNoEditable());
    custNo_->setMaxVisibleItems(10);
    if (custNo_->lineEdit()) custNo_->lineEdit()->setMaxLength(35);
    addRow(EOrderRow::CustNo, custNo_);
    auto* remarksBox = new QWidget(this);
    auto* remarksLayout = new QHBoxLayout(remarksBox);
    remarksLayout->setContentsMargins(0, 0, 0, 0);
    remarks_ = new QPlainTextEdit(remarksBox);
    remarks_->setObjectName("MemoRemarks");
    // Nothing is typed into this field directly. The event filter catches the keys and opens a
    // separate editor, and the result comes back through EditRemarks.
    remarks_->setReadOnly(true);
    remarks_->setFixedHeight(48);
    remarks_->setTabChangesFocus(true);
    remarks_->installEventFilter(this);
    remarksButton_ = new QToolButton(remarksBox);
    remarksButton_->setText("...");
    remarksButton_->setObjectName("BtnRemarks");
    remarksLayout->addWidget(remarks_);
    remarksLayout->addWidget(remarksButton_);
    addRow(EOrderRow::Remarks, remarksBox);
    newShop_ = new QCheckBox(this);
    newShop_->setObjectName("CheckBoxNewShop1");
    addRow(EOrderRow::NewShop1, newShop_);
    newShopName_ = new QLineEdit(this);
    newShopName_->setMaxLength(35);
    newShopName_->setObjectName("MemoNewShop2");
    addRow(EOrderRow::NewShop2, newShopName_);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    // The model names the buttons and their order. They are created before the signals are
    // connected and before the tab chain is built, since both look them up by name.
    for (const auto& b : m_.Buttons()) {
      auto* button = new QPushButton(this);
      button->setObjectName(Q("Btn" + b));
      // Qt makes push buttons in a dialog answer Enter from other controls by default; this turns
      // it off.
      button->setAutoDefault(false);
      buttons_[b] = button;
      buttons->addWidget(button);
    }
    root->addLayout(buttons);

    // textEdited is raised by typing but not by setText. With textChanged, restoring a text after
    // a failure would call the model again.
    connect(xItem_, &QLineEdit::textEdited, this, [this](const QString& t) { Handle([&] { m_.SetXItemText(S(t)); }); });
    connect(xItemUp_, &QToolButton::clicked, this, [this] { SpinXItem(true); });
    connect(xItemDown_, &QToolButton::clicked, this, [this] { SpinXItem(false); });
    connect(quantity_, &QLineEdit::textEdited, this,
            [this](const QString& t) { Handle([&] { m_.SetQuantityText(S(t)); }); });
    connect(quantityUp_, &QToolButton::clicked, this, [this] { SpinQuantity(true); });
    connect(quantityDown_, &QToolButton::clicked, this, [this] { SpinQuantity(false); });
    connect(custNo_, &QComboBox::activated, this, [this](int i) { ChooseCustNo(i); });
    if (custNo_->lineEdit())
      connect(custNo_->lineEdit(), &QLineEdit::textEdited, this, [this](const QString& t) { TypeCustNo(S(t)); });
    connect(remarksButton_, &QToolButton::clicked, this, [this] { OpenRemarksEditor(); });
    // toggled is also raised when code sets the tick; TickNewShop allows for that.
    connect(newShop_, &QCheckBox::toggled, this, [this](bool on) { TickNewShop(on); });
    connect(newShopName_, &QLineEdit::textEdited, this, [this](const QString& t) { m_.SetNewShopName(S(t)); });
    for (auto& [name, button] : buttons_) {
      if (name == "Ok") connect(button, &QPushButton::clicked, this, [this] { ClickOk(); });
      if (name == "Cancel") connect(button, &QPushButton::clicked, this, [this] { ClickCancel(); });
      if (name == "Configure") connect(button, &QPushButton::clicked, this, [this] { ClickConfigure(); });
      if (name == "Help") {
        button->setEnabled(m_.Params().ShowHelp);
        connect(button, &QPushButton::clicked, this, [this] { ShowHelp(); });
      }
    }
    for (auto* edit : {xItem_, quantity_}) edit->installEventFilter(this);
    // Enter moves on from each entry and confirms on OK; Tab runs through the
    // entries top to bottom, then the buttons (the spin buttons are for the
    // mouse: the arrow keys spin in the entries).
    for (QObject* o : std::initializer_list<QObject*>{custNo_, newShopName_}) o->installEventFilter(this);
    // An editable box and its line edit are two objects that can both see a key, so both get the
    // filter.
    if (custNo_->lineEdit()) custNo_->lineEdit()->installEventFilter(this);
    for (auto* spin : {xItemUp_, xItemDown_, quantityUp_, quantityDown_}) spin->setFocusPolicy(Qt::NoFocus);
    std::vector<QWidget*> chain = {xItem_, quantity_, custNo_, remarks_, remarksButton_, newShop_, newShopName_};
    // The chain takes the buttons from the model's list, because the map is sorted by name and
    // would give a different order.
    for (const auto& name : m_.Buttons()) {
      buttons_[name]->installEventFilter(this);
      chain.push_back(buttons_[name]);
    }
    remarksButton_->installEventFilter(this);
    // Qt sets the tab order pair by pair, so each control is linked to the one before it.
    for (std::size_t i = 1; i < chain.size(); ++i) setTabOrder(chain[i - 1], chain[i]);

    // Has to come before the captions are read from the model below.
    m_.TranslateAndCompleteCaptions();
    setWindowTitle(Q(m_.Caption()));
    designation_->setText(Q(m_.Designation()));
    for (int r = 0; r < 11; ++r) captions_[r]->setText(Q(m_.RowCaption(static_cast<EOrderRow>(r))));
    for (auto& [name, button] : buttons_) button->setText(Q(m_.ButtonCaption(name)));
    // Refresh does not write this text or the remarks, so both get their first value here.
    xItem_->setText(Q(m_.XItemText()));
    quantity_->setText(Q(m_.QuantityText()));
    remarks_->setPlainText(Q(m_.Remarks()));
    Refresh();
  }

  bool Run() {
    // Runs once the modal loop has started. The model is told first, then the controls are brought
    // up to date, and only then is the focus set, because a disabled control would not accept it.
    // The hook comes last and finds the dialog ready.
    QTimer::singleShot(0, this, [this] {
      m_.Painted();
      Refresh();
      Focus(m_.InitialFocus());
      if (const auto& hook = OrderDialogShownHook()) hook(*this);
    });
    return ExecActivated(*this) == QDialog::Accepted;
  }

  // ---- IOrderDialogDriver -----------------------------------------------------------
  TOrderDialogModel& Model() override { return m_; }
  void TypeXItem(const std::string& text) override {
    // setText raises no textEdited, so the model is called by hand. The field is filled first; if
    // the handler fails, Handle puts the old text back.
    xItem_->setText(Q(text));
    Handle([&] { m_.SetXItemText(text); });
  }
  void SpinXItem(bool up) override {
    // The field is written here because Refresh leaves it alone.
    if (Handle([&] { m_.SpinXItem(up); })) xItem_->setText(Q(m_.XItemText()));
  }
  void TypeQuantity(const std::string& text) override {
    // The field itself needs no setText: the Refresh at the end of Handle copies the model's
    // quantity into it.
    Handle([&] { m_.SetQuantityText(text); });
  }
  void SpinQuantity(bool up) {
    Handle([&] { m_.SpinQuantity(up); });
  }
  void ChooseCustNo(int index) override {
    Handle([&] { m_.ChooseCustNo(index); });
  }
  void TypeCustNo(const std::string& text) override {
    Handle([&] { m_.TypeCustNo(text); });
  }
  void TickNewShop(bool ticked) override {
    m_.SetNewShopTicked(ticked);
    // Setting the tick raises toggled, which calls this method once more. By then the box has the
    // wanted state, so the second call goes no deeper. A click by the user arrives with the box
    // already changed.
    if (newShop_->isChecked() != ticked) newShop_->setChecked(ticked);
    Refresh();
    if (ticked) newShopName_->setFocus();
  }
  void TypeNewShopName(const std::string& text) override {
    newShopName_->setText(Q(text));
    m_.SetNewShopName(text);
  }
  void OpenRemarksEditor() override { EditRemarks(-1, {}); }
  void ClickOk() override {
    // A disabled button cannot be clicked, but the driver calls this method directly.
    if (!m_.OkEnabled()) return;
    TOkCheck r;
    if (!Handle([&] { r = m_.CheckOk(); })) return;
    // A message does not decide the outcome: it is shown for an accepted order as well as for a
    // refused one. Only a refused one keeps the dialog open and moves the focus to the entry the
    // check names.
    if (!r.Message.empty()) platform::ShowUserMessage(r.Message, " ");
    if (r.Accepted) {
      accept();
      return;
    }
    Focus(r.Focus);
  }
  void ClickCancel() override { reject(); }
  void ClickConfigure() override {
    TConfiguratorResult r;
    bool configured = false;
    // Running the configurator and applying its result are two separate steps. If it fails, is
    // cancelled or is not set at all, ApplyConfiguration is not called. If applying fails, Handle
    // puts the model back as it was before that step.
    if (!Handle([&] { configured = configure_ && configure_(r); })) return;
    if (configured && Handle([&] { m_.ApplyConfiguration(r.PartNo, r.ID1, r.ID2); }))
      xItem_->setText(Q(m_.XItemText()));
  }
  // Reads the controls and not the model, so a test sees what the user sees. An unknown name gives
  // an empty text.
  std::string Text(const std::string& control) const override {
    if (control == "ID") return S(id_->text());
    if (control == "PartNo") return S(partNo_->text());
    if (control == "Price") return S(price_->text());
    if (control == "PriceTotal") return S(total_->text());
    if (control == "Quantity") return S(quantity_->text());
    if (control == "XItem") return S(xItem_->text());
    if (control == "CustNo") return S(custNo_->currentText());
    if (control == "Remarks") return S(remarks_->toPlainText());
    if (control == "Caption") return S(windowTitle());
    return {};
  }
  bool RowVisible(EOrderRow row) const override { return !values_[static_cast<int>(row)]->isHidden(); }
  bool SaveScreenshot(const std::string& path) override { return grab().save(Q(path), "PNG"); }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    // Enter is taken out first, press and release alike, so none of the rules below sees it. The
    // event type is checked before the cast, which is valid only for key events.
    if ((e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) && IsEnterKey(static_cast<QKeyEvent*>(e)))
      return EnterKey(o, static_cast<QKeyEvent*>(e));
    if (e->type() == QEvent::KeyPress) {
      auto* k = static_cast<QKeyEvent*>(e);
      if (o == remarks_) {
        // Returning false leaves the key to the field, which passes the focus on because of
        // setTabChangesFocus.
        if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) return false;
        // Delete opens the editor on its release; only printable characters
        // typed are put into the text (never a control character such as DEL).
        if (k->key() == Qt::Key_Delete) return true;
        QString typed = k->text();
        // A typed "x" opens the editor with the letter already inserted at the cursor. Ctrl+C
        // carries a control character and the arrow keys carry no text, so these go on to the
        // field and copying and moving still work.
        if (!typed.isEmpty() && std::all_of(typed.begin(), typed.end(), [](QChar ch) { return ch.isPrint(); })) {
          EditRemarks(remarks_->textCursor().position(), S(typed));
          return true;
        }
        return false;
      }
      if (o != xItem_ && o != quantity_) return QDialog::eventFilter(o, e);
      if (k->key() == Qt::Key_Up || k->key() == Qt::Key_Down) {
        bool up = k->key() == Qt::Key_Up;
        o == xItem_ ? SpinXItem(up) : SpinQuantity(up);
        return true;
      }
      QString typed = k->text();
      // Keys without text, such as Home or Left, are not put to the model. Returning true from
      // here swallows the key, so a refused character does not reach the field and no textEdited
      // follows.
      if (!typed.isEmpty()) {
        char32_t c = typed[0].unicode();
        if (o == xItem_ ? TOrderDialogModel::XItemKeyRefused(c) : TOrderDialogModel::QuantityKeyRefused(c))
          return true;
      }
    }
    // Repeats from a held key are left out, so one long press opens the editor once.
    if (e->type() == QEvent::KeyRelease && o == remarks_ && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Delete &&
        !static_cast<QKeyEvent*>(e)->isAutoRepeat()) {
      OpenRemarksEditor();
      return true;
    }
    if (e->type() == QEvent::MouseButtonDblClick && o == remarks_) {
      OpenRemarksEditor();
      return true;
    }
    return QDialog::eventFilter(o, e);
  }
  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_F1) {
      ShowHelp();
      return;
    }
    // No button is the window's default: Enter elsewhere does nothing.
    if (IsEnterKey(e)) return;
    QDialog::keyPressEvent(e);
  }

 private:
  // Enter in an entry is swallowed; its release moves the focus on. A button
  // (the remarks' "..." too) takes the press as its click.
  bool EnterKey(QObject* o, QKeyEvent* k) {
    const bool press = k->type() == QEvent::KeyPress;
    // A checkable button is excluded, because a click would change its state. The press is
    // recorded even if the button is disabled, and the click follows only if it is enabled.
    if (auto* button = qobject_cast<QAbstractButton*>(o); button && !button->isCheckable()) {
      if (!press) enter_.Release(o, k);
      else if (enter_.Press(o, k) && button->isEnabled()) button->click();
      return true;
    }
    std::optional<EOrderRow> row;
    if (o == xItem_) row = EOrderRow::XItem;
    else if (o == quantity_) row = EOrderRow::Quantity;
    else if (o == custNo_ || o == custNo_->lineEdit()) row = EOrderRow::CustNo;
    else if (o == remarks_) row = EOrderRow::Remarks;
    else if (o == newShopName_) row = EOrderRow::NewShop2;
    // An object that is no entry of this dialog keeps its normal handling of Enter.
    if (!row) return false;
    // The box's own drop-down takes Enter as its choice.
    if (*row == EOrderRow::CustNo && custNo_->view()->isVisible()) return false;
    // Both halves of the key stay with the same entry: the release moves on.
    const QObject* target = *row == EOrderRow::CustNo ? custNo_ : o;
    // If the focus moved on with the press, the release of the same key would arrive at the next
    // control and could be taken for an Enter there.
    if (press) enter_.Press(target, k);
    else if (enter_.Release(target, k)) Focus(m_.FocusAfterEnter(*row));
    return true;
  }

  // One handler that may read (the part's texts, strokes, prices, the
  // customer part numbers, the favourites, the baskets' names): what fails
  // is said in words, and the dialog shows again what it showed before.
  bool Handle(const std::function<void()>& handler) {
    // A full copy, taken before the handler runs, since a handler can fail after it has changed
    // some of the values.
    const TOrderDialogModel before = m_;
    const bool done = RunWindowHandlerShown(this, m_.Params().Language, handler, [&] {
      // The assignment writes into the caller's model, because m_ is a reference. The two texts
      // are restored by hand, as Refresh does not write them. The quantity needs no such line: if
      // "50" was typed over "5" and the handler fails, Refresh finds the field different from the
      // model and writes "5" back.
      m_ = before;
      xItem_->setText(Q(m_.XItemText()));
      remarks_->setPlainText(Q(m_.Remarks()));
      Refresh();
    });
    if (done) Refresh();
    return done;
  }

  // Help, when offered, is the installation's help page for the language.
  void ShowHelp() {
    // Checked here as well as on the button, because F1 comes here without it.
    if (m_.Params().ShowHelp) OpenHelpPage(m_.Params().Language);
  }
  // The two button pointers are set through the references, so the constructor can connect them
  // afterwards. The box is the row's value, and hiding it hides the entry and both buttons
  // together.
  QWidget* Spinned(QLineEdit* edit, QToolButton*& up, QToolButton*& down) {
    auto* box = new QWidget(this);
    auto* l = new QHBoxLayout(box);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(1);
    l->addWidget(edit);
    up = new QToolButton(box);
    up->setArrowType(Qt::UpArrow);
    down = new QToolButton(box);
    down->setArrowType(Qt::DownArrow);
    l->addWidget(up);
    l->addWidget(down);
    return box;
  }

  void EditRemarks(int cursor, const std::string& typed) {
    std::string text = m_.Remarks();
    // Without typed text the cursor goes to the end. Otherwise the text is inserted and the cursor
    // placed behind it: "X" at position 1 of "ab" gives "aXb" with the cursor at 2. The insertion
    // is done on a QString because the cursor counts its characters, not UTF-8 bytes.
    if (!typed.empty() && cursor >= 0) {
      QString t = Q(text);
      t.insert(cursor, Q(typed));
      text = S(t);
      cursor += static_cast<int>(Q(typed).size());
    } else {
      cursor = static_cast<int>(Q(text).size());
    }
    QRect r = remarks_->rect();
    QPoint topLeft = remarks_->mapToGlobal(r.topLeft());
    // The field's corners in screen coordinates, with right and bottom computed as left plus width
    // and top plus height.
    TScreenRect rect{topLeft.x(), topLeft.y(), topLeft.x() + r.width(), topLeft.y() + r.height()};
    const auto& t = m_.Params().Translated;
    std::string edited = text;
    // The captions come from the translated texts if the list is long enough. The result is
    // compared with the model's remarks, not with the text handed to the editor, so a typed
    // character counts as a change even if nothing else was edited.
    if (EditMemoText(rect, t.size() > 6 ? t[6] : "OK", t.size() > 7 ? t[7] : "Cancel", edited, cursor, 0, 2) &&
        edited != m_.Remarks()) {
      m_.EditRemarks(edited);
      remarks_->setPlainText(Q(edited));
    }
  }

  void Focus(EOrderFocus f) {
    switch (f) {
      case EOrderFocus::XItem: xItem_->setFocus(); break;
      case EOrderFocus::Quantity: quantity_->setFocus(); break;
      case EOrderFocus::CustNo: custNo_->setFocus(); break;
      case EOrderFocus::NewShopName: newShopName_->setFocus(); break;
      case EOrderFocus::Ok:
      case EOrderFocus::Cancel:
        // The model may offer no such button, in which case the focus stays where it is.
        if (auto it = buttons_.find(f == EOrderFocus::Ok ? "Ok" : "Cancel"); it != buttons_.end())
          it->second->setFocus();
        break;
      default: break;
    }
  }

  void Refresh() {
    for (int r = 0; r < 11; ++r) {
      bool shown = m_.RowShown(static_cast<EOrderRow>(r));
      // The name for a new basket is shown only while the row above it is shown and ticked.
      if (static_cast<EOrderRow>(r) == EOrderRow::NewShop2) shown = m_.RowShown(EOrderRow::NewShop1) && m_.NewShopTicked();
      captions_[r]->setVisible(shown);
      values_[r]->setVisible(shown);
    }
    QStringList lines;
    for (const auto& l : m_.IDLines()) lines << FitIDText(Q(l), id_->fontMetrics(), 260);
    id_->setText(lines.join("\n"));
    partNo_->setText(Q(m_.PartNo()));
    mark_->setText(Q(m_.Mark()));
    packingUnit_->setText(Q(m_.PackingUnitText()));
    QPalette pal = xItem_->palette();
    pal.setColor(QPalette::Text, m_.XItemRed() ? Qt::red : palette().color(QPalette::WindowText));
    xItem_->setPalette(pal);
    xItemUp_->setVisible(m_.XItemSpin());
    xItemDown_->setVisible(m_.XItemSpin());
    // Written only when it differs, because setText moves the cursor to the end and would disturb
    // the user while typing.
    if (S(quantity_->text()) != m_.QuantityText()) quantity_->setText(Q(m_.QuantityText()));
    auto priceFont = [this](QLabel* l, bool small) {
      // Starts from the entry's font each time, so repeated calls do not shrink the label further.
      // A 9 point font becomes 6, and the result never goes below 1.
      QFont f = xItem_->font();
      if (small) f.setPointSizeF(std::max(1.0, f.pointSizeF() - 3));
      l->setFont(f);
    };
    price_->setText(Q(m_.PriceText()));
    priceFont(price_, m_.PriceSmall());
    total_->setText(Q(m_.PriceTotalText()));
    priceFont(total_, m_.PriceTotalSmall());
    // The box's items without running its handlers.
    QSignalBlocker block(custNo_);
    QStringList items;
    for (const auto& i : m_.CustNoItems()) items << Q(i);
    QStringList current;
    for (int i = 0; i < custNo_->count(); ++i) current << custNo_->itemText(i);
    // The list is rebuilt only when it has changed, since clearing the box also drops its current
    // text.
    if (current != items) {
      custNo_->clear();
      custNo_->addItems(items);
    }
    // The index comes before the text: choosing an item writes that item's text into the line edit
    // and would overwrite what the user typed. The text is then set only if it differs, which
    // leaves the cursor alone.
    custNo_->setCurrentIndex(m_.CustNoIndex());
    if (custNo_->isEditable() && custNo_->currentText() != Q(m_.CustNoText()))
      custNo_->setEditText(Q(m_.CustNoText()));
    custNo_->setEnabled(m_.CustNoEnabled());
    if (auto it = buttons_.find("Ok"); it != buttons_.end()) it->second->setEnabled(m_.OkEnabled());
    // Nothing here takes the width back, so once widened the column stays so until the dialog
    // closes.
    if (m_.ValueColumnWidened()) values_[static_cast<int>(EOrderRow::CustNo)]->setMinimumWidth(240);
    // Rows and texts may have come or gone, and the user cannot resize this window, so it is
    // fitted to its contents after each refresh.
    adjustSize();
  }

  // Belongs to the caller and must outlive the dialog; Handle both copies it and assigns to it.
  TOrderDialogModel& m_;
  std::function<bool(TConfiguratorResult&)> configure_;
  QLabel* designation_;
  QLabel* captions_[11] = {};
  QWidget* values_[11] = {};
  QLabel *id_, *partNo_, *mark_, *packingUnit_, *price_, *total_;
  QLineEdit *xItem_, *quantity_, *newShopName_;
  QToolButton *xItemUp_ = nullptr, *xItemDown_ = nullptr, *quantityUp_ = nullptr, *quantityDown_ = nullptr;
  QComboBox* custNo_;
  QPlainTextEdit* remarks_;
  QToolButton* remarksButton_;
  QCheckBox* newShop_;
  // Holds only the buttons the model asked for, so a lookup by name can come back empty.
  std::map<std::string, QPushButton*> buttons_;
  TEnterKey enter_;
};

}  // namespace

// True means OK. Entries go into the model as they are made and Cancel does not take them back, so
// the caller has to go by the result and not by the model's contents.
bool RunOrderDialogWindow(TOrderDialogModel& model, const std::function<bool(TConfiguratorResult&)>& configure) {
  TOrderDialog d(model, configure);
  return d.Run();
}

}  // namespace xqel::windows
