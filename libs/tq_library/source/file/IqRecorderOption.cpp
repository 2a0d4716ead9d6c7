/*
 * Keeps the recording folder and layout directly in the form's widgets: the line edit's text is
 * the path, and the combo box's index stands for the layout through one lookup table. The dialog
 * and the setters write to these widgets, and path() and format() read them back, so no second
 * copy can drift apart from what is shown.
 */
#include "file/IqRecorderOption.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include <array>

#include "ui_IqRecorderOption.h"

namespace {

using Format = tq::file::IQFile::Format;

// Layout of each combo item, in the order of the form's items.
constexpr std::array<Format, 3> kFormatOfIndex{tq::file::IQFile::Own, tq::file::IQFile::Hdsdr,
                                               tq::file::IQFile::Wave};

// Item order differs from the enum values: Hdsdr (2) is at index 1 and Wave (1) at index 2, so an
// index must never be cast to a Format. An unknown format gives -1.
int indexOfFormat(Format format)
{
    for (std::size_t i = 0; i < kFormatOfIndex.size(); ++i)
        if (kFormatOfIndex[i] == format)
            return static_cast<int>(i);
    return -1;
}

} // namespace

IqRecorderOption::IqRecorderOption(QWidget* parent) : QWidget(parent), m_ui(std::make_unique<Ui::IqRecorderOption>())
{
    qRegisterMetaType<tq::file::IQFile::Format>("tq::file::IQFile::Format");
    m_ui->setupUi(this);
    const QString folder = QDir::homePath() + QStringLiteral("/Orvex2");
    m_ui->lePath->setText(folder);
    // mkpath() also succeeds when the folder already exists, so repeating it for each new form
    // does no harm.
    QDir().mkpath(folder);

    connect(m_ui->pbOpen, &QPushButton::clicked, this, &IqRecorderOption::onOpenPath);
    // Connected after setupUi(), so the initial selection raises no signal. The range check drops
    // the -1 that a combo box reports when nothing is selected.
    connect(m_ui->cbIqFormat, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int index) {
        if (index >= 0 && index < static_cast<int>(kFormatOfIndex.size()))
            emit formathChanged(kFormatOfIndex[static_cast<std::size_t>(index)]);
    });
}

IqRecorderOption::~IqRecorderOption() = default;

void IqRecorderOption::onOpenPath()
{
    const QString dir = QFileDialog::getExistingDirectory(this, tr("Open Directory"), m_ui->lePath->text(),
                                                          QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    // A cancelled dialog returns an empty string; the old folder then stays and nothing is
    // emitted.
    if (dir.isEmpty())
        return;
    m_ui->lePath->setText(dir);
    emit pathChanged(dir);
}

void IqRecorderOption::setPath(const QString& path)
{
    if (path.isEmpty() || !QFileInfo(path).isDir())
        return;
    m_ui->lePath->setText(path);
}

QString IqRecorderOption::path() const
{
    return m_ui->lePath->text();
}

void IqRecorderOption::setFormat(Format format)
{
    const int index = indexOfFormat(format);
    // The combo box reports only a real change of index, so setting the layout already shown emits
    // nothing, while a new one emits formathChanged.
    if (index >= 0)
        m_ui->cbIqFormat->setCurrentIndex(index);
}

Format IqRecorderOption::format() const
{
    const int index = m_ui->cbIqFormat->currentIndex();
    if (index < 0 || index >= static_cast<int>(kFormatOfIndex.size()))
        return tq::file::IQFile::Own;
    return kFormatOfIndex[static_cast<std::size_t>(index)];
}

void IqRecorderOption::on4K()
{
    // Re-setting the texts makes the combo recompute its size hint after a DPI change.
    QComboBox* combo = m_ui->cbIqFormat;
    for (int i = 0; i < combo->count(); ++i) {
        const QString text = combo->itemText(i);
        // Clearing the text first makes the second call a real change. The current index stays
        // put, so no formathChanged results.
        combo->setItemText(i, QString());
        combo->setItemText(i, text);
    }
}
