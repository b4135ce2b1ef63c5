// TForm5, "About": the program's picture, its version and a button that closes the box. Created once, lives
// for the run; the main window sets the version texts before showing it.
#pragma once

#include <QDialog>

class QKeyEvent;
class QLabel;
class QToolButton;

namespace pictavo {

class TForm5 : public QDialog {
    Q_OBJECT
public:
    explicit TForm5(QWidget* parent = nullptr);

    QLabel* Image1;
    QLabel* LabelVersion;
    QLabel* LabelBuild;
    QToolButton* SpeedButton1; // closes the box

public slots:
    void SpeedButton1Click();

protected:
    // Enter presses OK.
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace pictavo
