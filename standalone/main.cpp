#include <cstdio>

int main()
{
    std::printf("QuovaneLive: the engine and editor are not assembled yet.\n");
    return 0;
}
