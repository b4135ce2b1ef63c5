#include "app/UnitAbout.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QToolButton>

namespace pictavo {

TForm5::TForm5(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Form5"));
    setWindowTitle(tr("About"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    setFixedSize(428, 218);
    setStyleSheet(QStringLiteral("#Form5 { background: #0f2a44; } QLabel { color: white; }"));

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(QPixmap(QStringLiteral(":/pictures/about.png")));
    Image1->setGeometry(14, 10, 400, 130);

    LabelVersion = new QLabel(this);
    LabelVersion->setObjectName(QStringLiteral("LabelVersion"));
    LabelVersion->setGeometry(130, 146, 200, 20);
    LabelBuild = new QLabel(this);
    LabelBuild->setObjectName(QStringLiteral("LabelBuild"));
    LabelBuild->setGeometry(130, 166, 200, 20);
    QLabel* copyright = new QLabel(tr("Image files to PDF documents"), this);
    copyright->setGeometry(130, 186, 200, 20);
    copyright->setStyleSheet(QStringLiteral("color: #bcd4ea;"));

    SpeedButton1 = new QToolButton(this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setText(tr("OK"));
    SpeedButton1->setToolTip(tr("Close"));
    SpeedButton1->setGeometry(338, 170, 76, 32);
    SpeedButton1->setFocusPolicy(Qt::StrongFocus);
    connect(SpeedButton1, &QToolButton::clicked, this, &TForm5::SpeedButton1Click);
}

void TForm5::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        SpeedButton1->click();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TForm5::SpeedButton1Click() {
    accept();
}

} // namespace pictavo
