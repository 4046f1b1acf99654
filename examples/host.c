/* A host in C, as small as a host can be: it loads the Quintrel driver by path, binds its six
   entry points by name, writes a value into an integer word of a controller, reads it back and
   stops the driver.

     cc -std=c11 $(pkg-config --cflags quintrel) host.c -ldl -o host
     ./host "$(pkg-config --variable=driver quintrel)" 1 7 0 1234

   writes 1234 into N7:0 of device 1 and reads it back. Like every host, it keeps the device table
   RA_PLC_table.dat and a media library Media<N>.dll beside its own executable: the driver reads
   them from there. Exit status 0 when the value read back is the one written. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <quintrel/quintrel.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

/* The PCCC file type of an integer file, as IA.fileType counts them. */
enum { kIntegerFile = 5 };

struct Driver {
  QuintrelOpenFn open;
  QuintrelCloseFn close;
  QuintrelSetFn set;
  QuintrelGetFn get;
  QuintrelCheckFn check;
  QuintrelCompareFn compare;
};

/* Binds one name into the function pointer at target; 0 when the library lacks it. */
static int Bind(void* library, const char* name, void* target) {
#ifdef _WIN32
  FARPROC symbol = GetProcAddress((HMODULE)library, name);
#else
  void* symbol = dlsym(library, name);
#endif
  if (symbol == NULL) {
    fprintf(stderr, "host: the library has no %s\n", name);
    return 0;
  }
  /* A function pointer cannot be assigned from an object pointer in ISO C; its bytes can. */
  memcpy(target, &symbol, sizeof symbol);
  return 1;
}

static void* Load(const char* path) {
#ifdef _WIN32
  void* library = (void*)LoadLibraryA(path);
  if (library == NULL) fprintf(stderr, "host: cannot load %s (error %lu)\n", path, GetLastError());
#else
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) fprintf(stderr, "host: %s\n", dlerror());
#endif
  return library;
}

/* One transaction: Set_yyy sends it, Get_yyy waits for its answer and fills the record. */
static int Transact(const struct Driver* driver, IA* channel, RSDATA* record) {
  int sent = 0, connected = 0, count = 1, replyGood = 0, unused = 0;
  char text[64] = {0};
  if (driver->set(channel, &sent, &connected, record, text) != 0) {
    fprintf(stderr, "host: device %u is not in the table or not reachable\n",
            (unsigned)channel->address.device);
    return 0;
  }
  driver->get(channel, &unused, &count, record, text, &replyGood);
  return replyGood == 1 && record->error == 0;
}

int main(int argc, char** argv) {
  if (argc != 6) {
    fprintf(stderr, "usage: host LIBRARY DEVICE FILE ELEMENT VALUE\n"
                    "writes VALUE (0-65535) into integer word NFILE:ELEMENT and reads it back\n");
    return 2;
  }
  const unsigned long value = strtoul(argv[5], NULL, 10);
  if (value > 0xFFFF) {
    fprintf(stderr, "host: %s does not fit a 16-bit word\n", argv[5]);
    return 2;
  }

  void* library = Load(argv[1]);
  if (library == NULL) return 3;
  struct Driver driver;
  if (!Bind(library, QUINTREL_NAME_OPEN, &driver.open) ||
      !Bind(library, QUINTREL_NAME_CLOSE, &driver.close) ||
      !Bind(library, QUINTREL_NAME_SET, &driver.set) ||
      !Bind(library, QUINTREL_NAME_GET, &driver.get) ||
      !Bind(library, QUINTREL_NAME_CHECK, &driver.check) ||
      !Bind(library, QUINTREL_NAME_COMPARE, &driver.compare)) {
    return 3;
  }

  int mediaNumber = 0, first = 0, second = 0, third = 0;
  char driverName[16] = {0};
  if (driver.open(&mediaNumber, driverName, &first, &second, &third) != 0) {
    fprintf(stderr, "host: the driver did not start (device table or media library missing?)\n");
    return 3;
  }
  printf("started %s, media library %d\n", driverName, mediaNumber);

  IA channel;
  memset(&channel, 0, sizeof channel);
  channel.address.device = (uint8_t)atoi(argv[2]);
  channel.address.fileType = kIntegerFile;
  channel.address.fileNumber = (uint8_t)atoi(argv[3]);
  channel.address.element = (uint8_t)atoi(argv[4]);
  int checkUnused = 0;
  char checkText[64] = {0};
  driver.check(&channel, &checkUnused, &checkUnused, checkText);

  /* A word write: the record carries the 16-bit value in its first two bytes. */
  RSDATA record;
  memset(&record, 0, sizeof record);
  const uint16_t word = (uint16_t)value;
  memcpy(&record, &word, sizeof word);
  record.valueType = QUINTREL_VALUE_TYPE_UINT16;
  record.isWrite = 1;
  int good = Transact(&driver, &channel, &record);
  if (good) {
    /* A read answers with the word as a float. */
    memset(&record, 0, sizeof record);
    good = Transact(&driver, &channel, &record);
  }
  if (good) {
    printf("N%u:%u = %.0f\n", (unsigned)channel.address.fileNumber,
           (unsigned)channel.address.element, (double)record.value);
    good = record.value == (float)value;
  } else {
    fprintf(stderr, "host: the transaction failed\n");
  }

  driver.close();
#ifdef _WIN32
  FreeLibrary((HMODULE)library);
#else
  dlclose(library);
#endif
  return good ? 0 : 1;
}
