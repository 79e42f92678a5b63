#pragma once
// Hands the application the house screen, the splash window and the tips dialog.
void InstallHouseWindows();
