// The volume list on the printer, 88-line pages.
#pragma once

void PrintVolumes();
