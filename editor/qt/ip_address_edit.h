// An IPv4 address entry of four number fields, the control the properties dialog needs and Qt
// lacks. It follows the keyboard habits of the IP address control users know from elsewhere:
// typing a third digit moves on to the next field with its text selected, and a dot or space
// typed straight after that move is taken as the separator the user meant and moves no further;
// elsewhere a dot or space moves on from a field that holds something. Typing over a selected
// field replaces it. A number above 255 becomes 255 and a note below the field says so.
// Backspace and the arrow keys at a field's edge move between fields. Pasting a dotted address
// into any field fills all four. A blank field reads as 0, so an untouched control reads 0.0.0.0. Tab enters
// and leaves the control as a whole.
#pragma once

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <array>
#include <cstdint>
#include <optional>

namespace velmora {

// The four numbers of text when it is a dotted address of four fields of one to three digits
// each (surrounding blanks allowed), each above 255 taken as 255.
std::optional<std::array<int, 4>> ParseDottedAddress(const QString& text);

class IpAddressEdit : public QFrame {
  Q_OBJECT

 public:
  explicit IpAddressEdit(QWidget* parent = nullptr);

  // First octet in the most significant byte.
  std::uint32_t address() const;
  void setAddress(std::uint32_t address);
  void clear();
  // True while no field holds a digit.
  bool isBlank() const;

  QLineEdit* field(int index) const { return fields_[static_cast<std::size_t>(index)]; }

  // The warning shown when a number was cut down to 255.
  static QString OutOfRangeText(int value);
  // The warning on screen now, empty when none is.
  QString warningText() const;

 signals:
  // A field held more than 255 and now holds 255.
  void valueClamped(int field, int typed);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  int IndexOf(QObject* watched) const;
  void OnFieldEdited(int index);
  void ShowWarning(int index, const QString& text);
  void FillFromDotted(const std::array<int, 4>& octets);
  void MoveTo(int index, bool cursorAtEnd);
  void AdvanceFrom(int index);
  void LayOut();

  std::array<QLineEdit*, 4> fields_{};
  std::array<QWidget*, 3> dots_{};
  // The field that the third digit of the field before it moved to, until another key is
  // pressed there; -1 when none.
  int autoAdvancedTo_ = -1;
  QLabel* warning_ = nullptr;
  QTimer warningTimer_;
};

}  // namespace velmora
