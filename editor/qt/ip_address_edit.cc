/*
 * Builds one address control out of four line edits that share a validator and an event filter. A
 * key press reaches eventFilter first, which handles separators and moves at a field's edge; a key
 * it lets through goes to the line edit, and the user edit that results arrives in OnFieldEdited,
 * which clamps, spreads a paste or advances. The two share autoAdvancedTo_: the edit sets it after
 * an automatic move, and the next key press that is not a modifier reads and resets it. Values set
 * from code bypass OnFieldEdited, since QLineEdit emits textEdited for user edits only.
 */
#include "qt/ip_address_edit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QRegularExpression>
#include <QValidator>
#include <algorithm>

namespace velmora {
namespace {

constexpr int kMaxOctet = 255;
constexpr int kDigitsPerField = 3;
// Long enough for a pasted dotted address, which OnFieldEdited spreads over the fields.
constexpr int kLongestPaste = 15;
constexpr int kWarningMs = 4000;

// A field takes up to three digits, or a whole dotted address arriving in one edit (a paste).
class FieldValidator final : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& input, int&) const override {
    static const QRegularExpression digits(QStringLiteral("^[0-9]{0,3}$"));
    if (digits.match(input).hasMatch()) return Acceptable;
    return ParseDottedAddress(input) ? Acceptable : Invalid;
  }
};

bool IsModifierKey(int key) {
  return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt ||
         key == Qt::Key_Meta || key == Qt::Key_AltGr;
}

}  // namespace

std::optional<std::array<int, 4>> ParseDottedAddress(const QString& text) {
  static const QRegularExpression dotted(
      QStringLiteral("^\\s*([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})\\s*$"));
  const QRegularExpressionMatch match = dotted.match(text);
  if (!match.hasMatch()) return std::nullopt;
  std::array<int, 4> octets{};
  for (int i = 0; i < 4; ++i) {
    octets[static_cast<std::size_t>(i)] = std::min(match.captured(i + 1).toInt(), kMaxOctet);
  }
  return octets;
}

QString IpAddressEdit::OutOfRangeText(int value) {
  return QStringLiteral("%1 is not a valid entry. Please specify a value between 0 and 255.")
      .arg(value);
}

IpAddressEdit::IpAddressEdit(QWidget* parent) : QFrame(parent) {
  // Looks like one line edit holding four numbers.
  setFrameShape(QFrame::StyledPanel);
  setFrameShadow(QFrame::Sunken);
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Base);
  auto* validator = new FieldValidator(this);
  for (int i = 0; i < 4; ++i) {
    auto* edit = new QLineEdit(this);
    edit->setFrame(false);
    edit->setAlignment(Qt::AlignCenter);
    edit->setMaxLength(kLongestPaste);
    edit->setValidator(validator);
    edit->installEventFilter(this);
    // Only the first field is a tab stop, so Tab passes the control as one.
    edit->setFocusPolicy(i == 0 ? Qt::StrongFocus : Qt::ClickFocus);
    connect(edit, &QLineEdit::textEdited, this, [this, i] { OnFieldEdited(i); });
    fields_[static_cast<std::size_t>(i)] = edit;
    if (i < 3) {
      auto* dot = new QLabel(QStringLiteral("."), this);
      dot->setAlignment(Qt::AlignCenter);
      dot->setBackgroundRole(QPalette::Base);
      dots_[static_cast<std::size_t>(i)] = dot;
    }
  }
  setFocusProxy(fields_[0]);
  // Needs every entry of fields_ and dots_ filled, so it comes after the loop.
  LayOut();
}

std::uint32_t IpAddressEdit::address() const {
  // Each field moves the earlier ones up a byte: 192, 168, 1 and 10 give 0xC0A8010A.
  std::uint32_t address = 0;
  for (QLineEdit* edit : fields_) {
    // A blank field converts to 0, which is what it means.
    address = (address << 8) | static_cast<std::uint32_t>(edit->text().toUInt() & 0xFF);
  }
  return address;
}

void IpAddressEdit::setAddress(std::uint32_t address) {
  for (int i = 0; i < 4; ++i) {
    // Field 0 takes the top byte (a shift by 24) and field 3 the lowest (a shift by 0).
    const unsigned octet = (address >> (8 * (3 - i))) & 0xFF;
    fields_[static_cast<std::size_t>(i)]->setText(QString::number(octet));
  }
}

void IpAddressEdit::clear() {
  for (QLineEdit* edit : fields_) edit->clear();
}

bool IpAddressEdit::isBlank() const {
  for (QLineEdit* edit : fields_) {
    if (!edit->text().isEmpty()) return false;
  }
  return true;
}

int IpAddressEdit::IndexOf(QObject* watched) const {
  for (int i = 0; i < 4; ++i) {
    if (fields_[static_cast<std::size_t>(i)] == watched) return i;
  }
  return -1;
}

void IpAddressEdit::OnFieldEdited(int index) {
  QLineEdit* edit = fields_[static_cast<std::size_t>(index)];
  if (edit->text().contains(QLatin1Char('.'))) {
    // Only a whole dotted address gets past the validator with a dot in it.
    if (const auto octets = ParseDottedAddress(edit->text())) FillFromDotted(*octets);
    return;
  }
  const int value = edit->text().toInt();
  if (value > kMaxOctet) {
    // setText leaves the cursor at the end, so once "300" has become "255" the test below still
    // finds three digits with the cursor behind them and advances.
    edit->setText(QString::number(kMaxOctet));
    QApplication::beep();
    ShowWarning(index, OutOfRangeText(value));
    emit valueClamped(index, value);
  }
  // The cursor test keeps a digit inserted earlier in the field from moving on: a 1 typed before
  // "25" gives "125" with the cursor at 1, and the user stays there.
  if (edit->text().size() == kDigitsPerField && edit->cursorPosition() == kDigitsPerField &&
      index < 3) {
    AdvanceFrom(index);
    // The key press that typed this digit has already reset the mark in eventFilter, so the value
    // set here lasts until the next key.
    autoAdvancedTo_ = index + 1;
  }
}

void IpAddressEdit::ShowWarning(int index, const QString& text) {
  // A tool tip would vanish with the next key, and the user is usually still typing; this one
  // stays for a few seconds below the field, however fast the rest is typed.
  if (warning_ == nullptr) {
    // The flags make the label a top-level window in spite of its parent, so it can reach past the
    // control's edges and has to be placed in global coordinates. The parent still deletes it.
    warning_ = new QLabel(this, Qt::ToolTip | Qt::FramelessWindowHint);
    warning_->setForegroundRole(QPalette::ToolTipText);
    warning_->setBackgroundRole(QPalette::ToolTipBase);
    warning_->setAutoFillBackground(true);
    warning_->setFrameShape(QFrame::Box);
    warning_->setMargin(3);
    warningTimer_.setSingleShot(true);
    connect(&warningTimer_, &QTimer::timeout, warning_, &QWidget::hide);
  }
  warning_->setText(text);
  warning_->adjustSize();
  QLineEdit* edit = fields_[static_cast<std::size_t>(index)];
  warning_->move(edit->mapToGlobal(QPoint(0, edit->height() + 2)));
  warning_->show();
  // Starting a running timer begins its interval again, so a second warning also stays for the
  // full 4000 ms.
  warningTimer_.start(kWarningMs);
}

QString IpAddressEdit::warningText() const {
  return warning_ != nullptr && warning_->isVisible() ? warning_->text() : QString();
}

void IpAddressEdit::FillFromDotted(const std::array<int, 4>& octets) {
  for (int i = 0; i < 4; ++i) {
    fields_[static_cast<std::size_t>(i)]->setText(
        QString::number(octets[static_cast<std::size_t>(i)]));
  }
  MoveTo(3, true);
}

// The focus reason is neither Tab nor Backtab, so eventFilter does not select the field's text on
// these moves. Cursor and selection are set after the focus change, so that they have the last
// word.
void IpAddressEdit::MoveTo(int index, bool cursorAtEnd) {
  QLineEdit* edit = fields_[static_cast<std::size_t>(index)];
  edit->setFocus(Qt::OtherFocusReason);
  edit->deselect();
  edit->setCursorPosition(cursorAtEnd ? static_cast<int>(edit->text().size()) : 0);
}

// REQUIRES: index below 3, which both callers check. The selection makes the next digit replace
// what the field held.
void IpAddressEdit::AdvanceFrom(int index) {
  MoveTo(index + 1, false);
  fields_[static_cast<std::size_t>(index + 1)]->selectAll();
}

bool IpAddressEdit::eventFilter(QObject* watched, QEvent* event) {
  const int index = IndexOf(watched);
  if (index < 0) return QFrame::eventFilter(watched, event);
  QLineEdit* edit = fields_[static_cast<std::size_t>(index)];
  if (event->type() == QEvent::FocusIn) {
    // Entering the control by Tab or Shift+Tab starts with the whole first field selected.
    const auto reason = static_cast<QFocusEvent*>(event)->reason();
    if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) edit->selectAll();
    return false;
  }
  if (event->type() == QEvent::MouseButtonPress) {
    // A click settles the automatic move too, so a dot typed after it counts as an ordinary
    // separator.
    autoAdvancedTo_ = -1;
    return false;
  }
  if (event->type() != QEvent::KeyPress) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  // Pressing Shift or another modifier is a key press of its own and must not use up
  // autoAdvancedTo_ before the character it belongs to arrives.
  if (IsModifierKey(key->key())) return false;
  // Whatever key this is, the move made by the digit before it is settled once it is read.
  const bool justAdvancedHere = autoAdvancedTo_ == index;
  autoAdvancedTo_ = -1;
  const bool atStart = edit->cursorPosition() == 0 && !edit->hasSelectedText();
  const bool atEnd = edit->cursorPosition() == edit->text().size() && !edit->hasSelectedText();
  switch (key->key()) {
    case Qt::Key_Period:
    case Qt::Key_Space:
      if (!justAdvancedHere && !edit->text().isEmpty() && index < 3) AdvanceFrom(index);
      // Swallowed whether or not it moved: once the 2 of "192" has advanced to field 1, the dot
      // typed next ends here, and field 1 keeps its selection.
      return true;
    case Qt::Key_Backspace:
    case Qt::Key_Left:
      // Returning true keeps the key from the line edit, so Backspace here only moves and deletes
      // nothing in the field before. With text selected atStart is false, and the line edit
      // deletes the selection itself.
      if (atStart && index > 0) {
        MoveTo(index - 1, true);
        return true;
      }
      return false;
    case Qt::Key_Right:
      if (atEnd && index < 3) {
        MoveTo(index + 1, false);
        return true;
      }
      return false;
    default:
      return false;
  }
}

void IpAddressEdit::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  LayOut();
}

void IpAddressEdit::changeEvent(QEvent* event) {
  QFrame::changeEvent(event);
  if (event->type() == QEvent::FontChange) LayOut();
  if (event->type() == QEvent::EnabledChange) {
    setBackgroundRole(isEnabled() ? QPalette::Base : QPalette::Window);
  }
}

void IpAddressEdit::LayOut() {
  const QRect inner = contentsRect();
  const int dotWidth = fontMetrics().horizontalAdvance(QLatin1Char('.')) + 2;
  // The division rounds down, so up to three pixels stay free at the right: 200 pixels with dots
  // of 6 give fields of 45 and use 198.
  const int fieldWidth = (inner.width() - 3 * dotWidth) / 4;
  int x = inner.x();
  for (int i = 0; i < 4; ++i) {
    fields_[static_cast<std::size_t>(i)]->setGeometry(x, inner.y(), fieldWidth, inner.height());
    x += fieldWidth;
    if (i < 3) {
      dots_[static_cast<std::size_t>(i)]->setGeometry(x, inner.y(), dotWidth, inner.height());
      x += dotWidth;
    }
  }
}

}  // namespace velmora
