#pragma once
// The About box: product name and version in the caption, description, file version and
// copyright of the program's version record.
#include <QDialog>
#include <QString>

class QLabel;

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    // versionFile: the file whose version record is shown (the program itself by default).
    explicit CAboutDlg(QWidget* parent = nullptr, const QString& versionFile = QString());
    ~CAboutDlg() override;

private:
    void OnInitDialog();
    QString m_versionFile;
};
