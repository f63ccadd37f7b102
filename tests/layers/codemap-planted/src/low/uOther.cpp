// A unit of the planted tree that defines nothing of TThing.
int Other() { return 0; }
