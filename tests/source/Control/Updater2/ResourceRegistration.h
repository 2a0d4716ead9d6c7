#pragma once
// The registration functions that rcc writes for resources/Zavrin2.qrc.
int qInitResources_Zavrin2();
int qCleanupResources_Zavrin2();
