#pragma once
// Registers the built-in pages and pictures (":/lumark/..."); safe to call more than once.
void InitLumarkResources();
