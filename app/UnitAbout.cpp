/*
 * The About box: a fixed-size dialog with a picture, two labels that the caller fills before
 * showing it, a caption and an OK button. The constructor builds the widgets and their layouts.
 * Both a click on OK and Enter end in accept(). Other keys go to QDialog.
 */
#include "app/UnitAbout.h"

#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QSpacerItem>
#include <QToolButton>
#include <QVBoxLayout>

namespace pictavo {

TForm5::TForm5(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Form5"));
    setWindowTitle(tr("About"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    // The #Form5 selector matches the object name set above, so the dark background paints only
    // the dialog itself, not its children.
    setStyleSheet(QStringLiteral("#Form5 { background: #0f2a44; } QLabel { color: white; }"));

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(QPixmap(QStringLiteral(":/pictures/about.png")));
    Image1->setFixedSize(400, 130);

    LabelVersion = new QLabel(this);
    LabelVersion->setObjectName(QStringLiteral("LabelVersion"));
    LabelBuild = new QLabel(this);
    LabelBuild->setObjectName(QStringLiteral("LabelBuild"));
    QLabel* copyright = new QLabel(tr("Image files to PDF documents"), this);
    copyright->setStyleSheet(QStringLiteral("color: #bcd4ea;"));

    SpeedButton1 = new QToolButton(this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setText(tr("OK"));
    SpeedButton1->setToolTip(tr("Close"));
    SpeedButton1->setMinimumSize(76, 32);
    SpeedButton1->setFocusPolicy(Qt::StrongFocus);

    // The texts under the picture, indented where the language leaves room; the box grows where it does not.
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    for (QLabel* label : {LabelVersion, LabelBuild, copyright}) {
        label->setMinimumHeight(20);
        texts->addWidget(label);
    }
    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(8);
    // The 108-pixel indent is Preferred, so it can shrink when the texts need the width.
    bottom->addSpacerItem(new QSpacerItem(108, 0, QSizePolicy::Preferred, QSizePolicy::Minimum));
    bottom->addLayout(texts);
    bottom->addStretch();
    bottom->addWidget(SpeedButton1, 0, Qt::AlignBottom);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(14, 10, 14, 12);
    root->setSpacing(6);
    root->addWidget(Image1);
    root->addLayout(bottom);
    // The box is at least 428 by 218, or larger where longer texts raise the layout's minimum. It
    // is then fixed at that size.
    setFixedSize(QSize(428, 218).expandedTo(root->totalMinimumSize()));
    connect(SpeedButton1, &QToolButton::clicked, this, &TForm5::SpeedButton1Click);
}

void TForm5::keyPressEvent(QKeyEvent* event) {
    // Enter on the keypad carries KeypadModifier. Masking it lets that key count, while Shift or
    // Ctrl with Enter still pass on.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        // click() emits clicked, so the same slot runs as for a mouse press.
        SpeedButton1->click();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TForm5::SpeedButton1Click() {
    // The dialog is hidden with the Accepted result, not deleted, so it can be shown again.
    accept();
}

} // namespace pictavo
