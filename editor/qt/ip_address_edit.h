// An IPv4 address entry of four number fields, the control the properties dialog needs and Qt
// lacks. Each field holds 0 to 255 (a larger number becomes 255), a blank field reads as 0, so an
// untouched control reads 0.0.0.0. Typing a third digit or a dot moves on to the next field;
// Backspace in an empty field and the arrow keys at a field's edge move between fields. Tab
// enters and leaves the control as a whole.
#pragma once

#include <QFrame>
#include <QLineEdit>
#include <array>
#include <cstdint>

namespace velmora {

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

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  int IndexOf(QObject* watched) const;
  void OnFieldEdited(int index);
  void MoveTo(int index, bool cursorAtEnd);
  void LayOut();

  std::array<QLineEdit*, 4> fields_{};
  std::array<QWidget*, 3> dots_{};
};

}  // namespace velmora
