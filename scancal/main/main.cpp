/*
 * scancal.exe: the calibration tool's entry.
 */
#include "scancal/start/CalibratorStartup.h"

int main(int argc, char **argv)
{
    return scancal::RunCalibrator(argc, argv);
}
