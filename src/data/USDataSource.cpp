/*
 * Gives the recolouring hook an empty body, so calling it changes nothing.
 */
#include "data/USDataSource.h"

void SDataSource::UpdateComponentRequiredColor() {}
