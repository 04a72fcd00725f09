/*
 * The driver object's scan preparation: what brings the engine into a state where a READ of
 * image data returns the next page.
 */
#include "scanlld/driver/CZBRAVisionLLD.h"

void CZBRAVisionLLD::AdjustWindowData(AvisionWindowData & /*window*/)
{
}
