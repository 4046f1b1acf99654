#include "ip_address_edit.h"

#include <QKeyEvent>
#include <QLabel>
#include <QRegularExpressionValidator>

namespace velmora {
namespace {

constexpr int kMaxOctet = 255;
constexpr int kDigitsPerField = 3;

}  // namespace

IpAddressEdit::IpAddressEdit(QWidget* parent) : QFrame(parent) {
  // Looks like one line edit holding four numbers.
  setFrameShape(QFrame::StyledPanel);
  setFrameShadow(QFrame::Sunken);
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Base);
  auto* digits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,3}")), this);
  for (int i = 0; i < 4; ++i) {
    auto* edit = new QLineEdit(this);
    edit->setFrame(false);
    edit->setAlignment(Qt::AlignCenter);
    edit->setMaxLength(kDigitsPerField);
    edit->setValidator(digits);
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
  LayOut();
}

std::uint32_t IpAddressEdit::address() const {
  std::uint32_t address = 0;
  for (QLineEdit* edit : fields_) {
    // A blank field converts to 0, which is what it means.
    address = (address << 8) | static_cast<std::uint32_t>(edit->text().toUInt() & 0xFF);
  }
  return address;
}

void IpAddressEdit::setAddress(std::uint32_t address) {
  for (int i = 0; i < 4; ++i) {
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
  if (edit->text().toInt() > kMaxOctet) edit->setText(QString::number(kMaxOctet));
  if (edit->text().size() == kDigitsPerField && edit->cursorPosition() == kDigitsPerField &&
      index < 3) {
    MoveTo(index + 1, false);
    fields_[static_cast<std::size_t>(index + 1)]->selectAll();
  }
}

void IpAddressEdit::MoveTo(int index, bool cursorAtEnd) {
  QLineEdit* edit = fields_[static_cast<std::size_t>(index)];
  edit->setFocus(Qt::OtherFocusReason);
  edit->deselect();
  edit->setCursorPosition(cursorAtEnd ? static_cast<int>(edit->text().size()) : 0);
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
  if (event->type() != QEvent::KeyPress) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  const bool atStart = edit->cursorPosition() == 0 && !edit->hasSelectedText();
  const bool atEnd = edit->cursorPosition() == edit->text().size() && !edit->hasSelectedText();
  switch (key->key()) {
    case Qt::Key_Period:
    case Qt::Key_Space:
      if (!edit->text().isEmpty() && index < 3) {
        MoveTo(index + 1, false);
        fields_[static_cast<std::size_t>(index + 1)]->selectAll();
      }
      return true;
    case Qt::Key_Backspace:
      if (atStart && index > 0) {
        MoveTo(index - 1, true);
        return true;
      }
      return false;
    case Qt::Key_Left:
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
