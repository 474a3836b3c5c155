#pragma once

#include <QWidget>

#include "ops/doctor.h"

class QLabel;
class QVBoxLayout;

namespace vexaro {

class DarkButton;

// The health check's report in a small dark window over the main window.
// The checks run on a worker; the window's thread only lays out the result.
class DoctorDialog : public QWidget {
    Q_OBJECT

  public:
    explicit DoctorDialog(QWidget* root);

    // Runs the checks again unless a run is still going (then false).
    bool start();
    bool running() const { return running_; }
    // One row per check, in the report's order.
    void show_report(const DoctorReport& report);

  signals:
    // A run has ended and its report (or its failure) is on screen.
    void finished();

  private:
    void show_failure(const std::string& message);
    void clear_rows();

    QLabel* summary_ = nullptr;
    QWidget* rows_ = nullptr;
    QVBoxLayout* rows_layout_ = nullptr;
    DarkButton* rerun_ = nullptr;
    bool running_ = false;
};

// Raises the open health-check window over root, or opens one and starts it.
DoctorDialog* open_doctor_dialog(QWidget* root);

}  // namespace vexaro
