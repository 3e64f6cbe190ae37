// The sine of our own against the true sine: the double-double sine within
// its stated bound on hard arguments (every size, next to multiples of pi/2,
// sines next to a 40-bit midpoint), and Sin against the way it used to be
// settled, the C library's double and long double sines, over a large sweep
// of the arguments the vibratos give it.
#include "common/precise_sine.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>

#include "common/real48.h"
#include "common/real48_sine.h"

namespace kmx2 {
namespace {

struct Reference {
  double x;
  double sine[3];  // the true sine to about 160 bits: the sum of the three
  double rounded;  // the true sine rounded to 40 bits
};

// Worked out at 400 bits of precision.
const Reference kReferences[] = {
    {0x1.c7d987f018000p-128, 0x1.c7d987f018000p-128, -0x1.e1cbfbdb3fbb9p-385, -0x1.f1c4e61862770p-439, 0x1.c7d987f018000p-128},  // size
    {0x1.4be5afa81e000p-119, 0x1.4be5afa81e000p-119, -0x1.73e958d77d804p-359, -0x1.640af967090acp-414, 0x1.4be5afa81e000p-119},  // size
    {0x1.d5c8ed05cc000p-110, 0x1.d5c8ed05cc000p-110, -0x1.07ac52bb902c0p-330, 0x1.cc8db469c9f05p-385, 0x1.d5c8ed05cc000p-110},  // size
    {0x1.042ac727b0000p-101, 0x1.042ac727b0000p-101, -0x1.664647ebf15f6p-306, 0x1.ad65b100578a9p-361, 0x1.042ac727b0000p-101},  // size
    {0x1.4f2f1e314e000p-92, 0x1.4f2f1e314e000p-92, -0x1.7f12150e692fbp-278, 0x1.7e8fb2b90d406p-333, 0x1.4f2f1e314e000p-92},  // size
    {0x1.60d8f56b92000p-83, 0x1.60d8f56b92000p-83, -0x1.bee104b6bbecfp-251, 0x1.2cff359db3e21p-306, 0x1.60d8f56b92000p-83},  // size
    {0x1.5b0f67b21c000p-74, 0x1.5b0f67b21c000p-74, -0x1.a93fb550d0c19p-224, 0x1.d27bdd38a5d4bp-278, 0x1.5b0f67b21c000p-74},  // size
    {0x1.b842b71124000p-65, 0x1.b842b71124000p-65, -0x1.b209ddda8e3abp-196, 0x1.915406a1c4101p-250, 0x1.b842b71124000p-65},  // size
    {0x1.44624d7386000p-56, 0x1.44624d7386000p-56, -0x1.5b38cbf5d6459p-170, -0x1.ef2f8674c2831p-225, 0x1.44624d7386000p-56},  // size
    {0x1.02e39f25c6000p-47, 0x1.02e39f25c6000p-47, -0x1.61055594f3a63p-144, 0x1.2239da7ed4b2fp-201, 0x1.02e39f25c6000p-47},  // size
    {0x1.9e712c0bfc000p-38, 0x1.9e712c0bfc000p-38, -0x1.6a11736633c5ap-115, 0x1.9032c4ea40322p-169, 0x1.9e712c0bfc000p-38},  // size
    {0x1.e6e8fa1456000p-29, 0x1.e6e8fa1456000p-29, -0x1.25928258ca6d4p-87, -0x1.4d6a92e5410e1p-143, 0x1.e6e8fa1456000p-29},  // size
    {0x1.1a0cae419c000p-20, 0x1.1a0cae419bc6fp-20, 0x1.90af1b7e2124ep-79, 0x1.414ad96d14d82p-133, 0x1.1a0cae419c000p-20},  // size
    {0x1.fa2bea94b8000p-11, 0x1.fa2be56d7bfbep-11, 0x1.52732052f7ec3p-65, -0x1.016cd129bcdc3p-119, 0x1.fa2be56d7c000p-11},  // size
    {0x1.7f6b8631d2000p-2, 0x1.7685f8fcace0bp-2, -0x1.ea7015148caf5p-57, -0x1.9687c8593065ap-112, 0x1.7685f8fcac000p-2},  // size
    {0x1.04d7adddac000p+7, -0x1.ff7a682a8c581p-1, 0x1.a75b68fe931d1p-55, -0x1.2a2e8d0178056p-110, -0x1.ff7a682a8c000p-1},  // size
    {0x1.a10677f406000p+16, 0x1.865937277c653p-1, 0x1.5516ee847ab5ep-55, 0x1.3090814d7ffd8p-111, 0x1.865937277c000p-1},  // size
    {0x1.6f77ea4094000p+25, 0x1.fd4666172275ap-1, -0x1.775cd2c637be4p-55, -0x1.6980cd7164822p-111, 0x1.fd46661722000p-1},  // size
    {0x1.c4b7ce5edc000p+34, -0x1.5cb29c0cf0032p-1, -0x1.da6484c7079c6p-55, 0x1.6671bdec12935p-112, -0x1.5cb29c0cf0000p-1},  // size
    {0x1.341d77c9a0000p+43, 0x1.0231256d84007p-2, -0x1.4a68ced97ac00p-56, 0x1.7f4dae8e42c7bp-111, 0x1.0231256d84000p-2},  // size
    {0x1.0990f2cae2000p+52, 0x1.f84ba6f9c7c58p-4, -0x1.ff7001c5ef7e8p-58, -0x1.2d6230d4f67bcp-112, 0x1.f84ba6f9c8000p-4},  // size
    {0x1.5f2da197fe000p+61, 0x1.341241382cb46p-1, -0x1.637da51b9fd38p-55, -0x1.9124523a3e67dp-111, 0x1.341241382c000p-1},  // size
    {0x1.2d50d9ef68000p+70, 0x1.5ac628edc0365p-1, 0x1.06e2a93482d3bp-55, 0x1.e6906dc06ba09p-109, 0x1.5ac628edc0000p-1},  // size
    {0x1.373df297b4000p+79, -0x1.7f7b9eed35a6dp-1, 0x1.e87f8c7996298p-56, -0x1.a4d8a24ae3103p-113, -0x1.7f7b9eed36000p-1},  // size
    {0x1.bdf104352c000p+88, 0x1.d47ad06b3fac2p-5, -0x1.b067b54983ea5p-60, -0x1.87a862ebcb0bep-114, 0x1.d47ad06b40000p-5},  // size
    {0x1.90b9bff0da000p+97, 0x1.2cfc1f6a203d2p-4, -0x1.0eb4d132aedc0p-59, 0x1.e5d3a5c100ac7p-114, 0x1.2cfc1f6a20000p-4},  // size
    {0x1.dd8502c02e000p+106, 0x1.784076f977dc9p-3, 0x1.7c06859f3217bp-60, -0x1.c745f60a5ee41p-115, 0x1.784076f978000p-3},  // size
    {0x1.f6bcc41fd2000p+115, -0x1.eae6657241d9cp-1, 0x1.9cb421e1588bcp-55, 0x1.f977af40b5a1dp-110, -0x1.eae6657242000p-1},  // size
    {0x1.4924e350de000p+124, 0x1.1610f2b2c6f54p-3, 0x1.4453b0909bcaap-57, 0x1.6045351435350p-113, 0x1.1610f2b2c6000p-3},  // size
    {0x1.f9523143b8000p+126, 0x1.388f1a2993f42p-1, 0x1.9519743cb95e5p-55, 0x1.350b3090f7df2p-109, 0x1.388f1a2994000p-1},  // size
    {0x1.92a0f7df2a000p+20, 0x1.ad67419003887p-1, 0x1.d50f0a1809eaep-55, 0x1.78a54888340f3p-110, 0x1.ad67419004000p-1},  // size
    {0x1.d02be59ae2000p+21, -0x1.e24c1934125ebp-5, -0x1.1bf0656ecfea3p-62, -0x1.0fd7205226580p-116, -0x1.e24c193412000p-5},  // size
    {0x1.2cf2b8d5a6000p+30, -0x1.bbdb8378a75b1p-2, -0x1.dd0981f0a216bp-57, 0x1.728503de7f1e1p-112, -0x1.bbdb8378a8000p-2},  // size
    {0x1.7b6f926c80000p+60, -0x1.08fdefd9f1facp-2, 0x1.8967f5d343131p-57, -0x1.98de63d05f497p-111, -0x1.08fdefd9f2000p-2},  // size
    {0x1.cb2e6464d0000p+87, -0x1.e9971d066c2eap-1, -0x1.122871ec092aep-55, 0x1.275acbe44c4bap-110, -0x1.e9971d066c000p-1},  // size
    {0x1.ace5185ef6000p+100, -0x1.dda8c905fea66p-1, 0x1.87e8714286a5ap-57, -0x1.d3e81d596969cp-112, -0x1.dda8c905fe000p-1},  // size
    {0x1.fffffffffe000p+126, 0x1.745b5a6d7eaabp-1, 0x1.cf909f5b17f7cp-58, 0x1.d70e7fba82f1cp-114, 0x1.745b5a6d7e000p-1},  // largest
    {0x1.0000000000000p-128, 0x1.0000000000000p-128, -0x1.5555555555555p-387, -0x1.5555555555555p-441, 0x1.0000000000000p-128},  // smallest
    {0x1.dfb1752084000p+23, -0x1.0000000000000p+0, 0x1.6f78866e688b6p-92, 0x1.fd591e2813182p-146, -0x1.0000000000000p+0},  // next to k pi/2, E=-16
    {0x1.dfb1752084000p+29, -0x1.b1c1c45870abep-40, 0x1.7c599c43d0143p-95, 0x1.deb019bd0039bp-152, -0x1.b1c1c45870000p-40},  // next to k pi/2, E=-10
    {0x1.08b35c30ce000p+38, 0x1.0000000000000p+0, -0x1.52ae14126ad95p-72, 0x1.71d5ed34f7365p-126, 0x1.0000000000000p+0},  // next to k pi/2, E=-1
    {0x1.1e626a3ad8000p+44, -0x1.52a7b3d3c6cc7p-39, -0x1.9de92a451d8c2p-93, -0x1.ac06475b9fce1p-147, -0x1.52a7b3d3c6000p-39},  // next to k pi/2, E=5
    {0x1.eec9b3fdf0000p+59, -0x1.18e0e9a4b1d45p-39, 0x1.06af16fee9460p-97, -0x1.5eac8323bf795p-152, -0x1.18e0e9a4b2000p-39},  // next to k pi/2, E=20
    {0x1.2bf851c89a000p+79, -0x1.0000000000000p+0, 0x1.260355b821484p-85, 0x1.3a1bfc7259f4ap-139, -0x1.0000000000000p+0},  // next to k pi/2, E=40
    {0x1.afab7e20d6000p+99, 0x1.0000000000000p+0, -0x1.58f3f9bf1fae4p-81, -0x1.28a38e6e6e4c3p-140, 0x1.0000000000000p+0},  // next to k pi/2, E=60
    {0x1.5eacf0b204000p+126, -0x1.e874cf5ad2b61p-41, -0x1.4b8d58827aa81p-95, 0x1.bb6f0d28ed73dp-152, -0x1.e874cf5ad2000p-41},  // next to k pi/2, E=87
    {0x1.f9108ba140000p+1, -0x1.70ca421b0b001p-1, 0x1.65ad5cfeceea0p-56, -0x1.19f9be6d3f573p-110, -0x1.70ca421b0c000p-1},  // midpoint within 2^-13
    {0x1.92720aea50000p+4, 0x1.4950eabbf7001p-6, -0x1.6a71bf8a64a9cp-66, -0x1.20b140ec6b64cp-123, 0x1.4950eabbf8000p-6},  // midpoint within 2^-13
    {0x1.477334d15a000p-1, 0x1.31945ee3fafffp-1, 0x1.54584bb991d6ap-56, 0x1.0d7fe434bde23p-113, 0x1.31945ee3fa000p-1},  // midpoint within 2^-13
    {0x1.fa7a7161be000p-4, 0x1.f930496c6f000p-4, -0x1.3c0c4ba195e26p-60, -0x1.a3a48e037a682p-117, 0x1.f930496c6e000p-4},  // midpoint within 2^-16
    {0x1.9a2fb6bc96000p-7, 0x1.9a2cf8af57000p-7, 0x1.e1858c38ebe8ep-61, -0x1.54a95f4242c42p-116, 0x1.9a2cf8af58000p-7},  // midpoint within 2^-14
    {0x1.f72455bcb6000p+2, 0x1.fffc34207b001p-1, -0x1.6a2622e93ffc0p-56, 0x1.bba25eb492213p-110, 0x1.fffc34207c000p-1},  // midpoint within 2^-13
    {0x1.55e75efd1e000p-1, 0x1.3d0daf8887001p-1, -0x1.612c6e1eefef1p-59, 0x1.77b3098ba5a62p-113, 0x1.3d0daf8888000p-1},  // midpoint within 2^-13
    {0x1.9862a3402c000p+4, 0x1.8694f9e46efffp-2, 0x1.0aec90aa2fc03p-56, -0x1.f4c9404589f2dp-113, 0x1.8694f9e46e000p-2},  // midpoint within 2^-13
    {0x1.9ccab9762c000p+3, 0x1.4f16b399e7000p-2, 0x1.ebe6dcaec35ccp-62, 0x1.07a681614c221p-116, 0x1.4f16b399e8000p-2},  // midpoint within 2^-20
    {0x1.39a576182a000p+3, -0x1.78a75bb9a3001p-2, 0x1.dfadfea638d2bp-57, 0x1.1f4fe68799cbap-111, -0x1.78a75bb9a4000p-2},  // midpoint within 2^-13
    {0x1.93cb1583fc000p+5, 0x1.a847e7cf51000p-3, 0x1.cec64dc17f6aep-57, -0x1.abeb15d4956dcp-113, 0x1.a847e7cf52000p-3},  // midpoint within 2^-14
    {0x1.caa1e8ad54000p+6, 0x1.fff96c5907001p-1, -0x1.2f3033df34558p-56, -0x1.b3c2cfb2f647cp-110, 0x1.fff96c5908000p-1},  // midpoint within 2^-13
    {0x1.b3d490d098000p-6, 0x1.b3c76865f1000p-6, 0x1.b23ad385df68bp-60, -0x1.261a094f5ef33p-115, 0x1.b3c76865f2000p-6},  // midpoint within 2^-14
    {0x1.653b909d26000p-8, 0x1.653b1cad4cfffp-8, 0x1.244184dd5a1c6p-62, 0x1.c1d04b0134080p-116, 0x1.653b1cad4c000p-8},  // midpoint within 2^-13
    {0x1.031a79a572000p-8, 0x1.031a4d68b6fffp-8, 0x1.767dc86bd9bd0p-62, 0x1.2edee387e8554p-116, 0x1.031a4d68b6000p-8},  // midpoint within 2^-13
    {0x1.59fecd4470000p+1, 0x1.b2c696919d001p-2, -0x1.07e532b2455cdp-56, 0x1.91fa74c59e1e9p-111, 0x1.b2c696919e000p-2},  // midpoint within 2^-13
    {0x1.01acf112a8000p-2, 0x1.fdedf782b9000p-3, 0x1.929f52f1b6987p-57, -0x1.7b22bf47d6667p-111, 0x1.fdedf782ba000p-3},  // midpoint within 2^-14
    {0x1.58e9e469e6000p+2, -0x1.8f1e1be2e6fffp-1, -0x1.852edb68bf630p-55, -0x1.f59f1bc4109b4p-110, -0x1.8f1e1be2e6000p-1},  // midpoint within 2^-13
    {0x1.bb3531d100000p+2, 0x1.328f092233001p-1, -0x1.677988c3e50a7p-55, -0x1.91e147d251177p-111, 0x1.328f092234000p-1},  // midpoint within 2^-13
    {0x1.fb1d33eaf0000p-7, 0x1.fb180550dd001p-7, -0x1.48d4134ff1d18p-61, 0x1.9b4fa8add9327p-115, 0x1.fb180550de000p-7},  // midpoint within 2^-13
    {0x1.83cd07739c000p-7, 0x1.83cab62e8f000p-7, -0x1.1fd53e4d23a01p-61, 0x1.cf12bd1575a7dp-119, 0x1.83cab62e8e000p-7},  // midpoint within 2^-14
    {0x1.3467ee4a58000p+1, 0x1.5643c4f045000p-1, -0x1.e455a78e1e2e2p-58, 0x1.517e19578fe89p-116, 0x1.5643c4f044000p-1},  // midpoint within 2^-17
    {0x1.9b4c37f4b2000p+4, 0x1.15bdc728bd000p-1, 0x1.41fb62f996e11p-56, 0x1.4ff4e93369057p-110, 0x1.15bdc728be000p-1},  // midpoint within 2^-15
    {0x1.ea2ef3b57e000p+6, -0x1.84e34b127afffp-6, -0x1.466e575f457d5p-60, 0x1.ba1707b128793p-115, -0x1.84e34b127a000p-6},  // midpoint within 2^-13
};

TEST(PreciseSine, StaysWithinItsBoundOnHardArguments) {
  for (const Reference& c : kReferences) {
    for (const double sign : {1.0, -1.0}) {
      const precise_sine::DoubleDouble got = precise_sine::PreciseSine(sign * c.x);
      // Both highs lie within an ulp of each other: their difference is exact.
      const double error = ((got.hi - sign * c.sine[0]) + (got.lo - sign * c.sine[1])) - sign * c.sine[2];
      EXPECT_LE(std::fabs(error), precise_sine::kRelativeError * std::fabs(c.sine[0])) << std::hexfloat << c.x;
      EXPECT_EQ(precise_sine::Round40(got), sign * c.rounded) << std::hexfloat << c.x;
      EXPECT_EQ(Sin(Real48::FromExact(sign * c.x)).value(), sign * c.rounded) << std::hexfloat << c.x;
    }
  }
  EXPECT_EQ(precise_sine::PreciseSine(0.0).hi, 0.0);
}

TEST(PreciseSine, QuarterTurnsLieOnTheAxes) {
  // The 6-byte value nearest pi/2 has the sine 1 in 40 bits; the one nearest
  // pi lies below pi by 1.488709496097325e-12, which is its sine.
  const double pi = kPi.value();
  const double belowPi = Real48::FromDouble(0x1.a308d313198a3p-40).value();
  EXPECT_EQ(precise_sine::Round40(precise_sine::PreciseSine((kPi / Real48(2)).value())), 1.0);
  EXPECT_EQ(precise_sine::Round40(precise_sine::PreciseSine(pi)), belowPi);
  EXPECT_EQ(precise_sine::Round40(precise_sine::PreciseSine(-pi)), -belowPi);
  EXPECT_EQ(precise_sine::Round40(precise_sine::PreciseSine(2 * pi)), -2 * belowPi);
}

TEST(QuickSine, StaysWithinItsBound) {
  // Against the double-double sine, in ulps of the quick sine's high part:
  // arguments of every size it takes, and those next to multiples of pi/2.
  std::mt19937_64 rng(77);
  const auto random40 = [&](int e) {
    const double m = 1.0 + std::ldexp(static_cast<double>(rng() >> 25), -39);
    return std::ldexp((rng() & 1) != 0 ? -m : m, e);
  };
  double worst = 0;
  int taken = 0;
  for (int k = 0; k < 600000; ++k) {
    double x = random40(static_cast<int>(rng() % 40) - 20);
    if (k % 3 == 0) {
      // Next to a multiple of pi/2, 2^-39 .. 2^-2 away (the 6-byte value
      // nearest it, or one a few of its ulps off).
      const double turns = std::nearbyint(std::ldexp(static_cast<double>(rng() >> 11), -53) * 600000.0);
      x = Real48::FromDouble(turns * 1.5707963267948966 + random40(-static_cast<int>(rng() % 38) - 2)).value();
      if (k % 2 == 0) x = Real48::FromDouble(static_cast<double>(turns * 1.570796326794896619231321691639751442L)).value();
      if (k % 4 == 0 && x != 0.0) x += std::ldexp(static_cast<double>(static_cast<int>(rng() % 7) - 3), std::ilogb(x) - 39);
    }
    precise_sine::DoubleDouble quick;
    if (!precise_sine::QuickSine(x, quick)) continue;
    ++taken;
    const precise_sine::DoubleDouble precise = precise_sine::PreciseSine(x);
    const double ulp = std::ldexp(1.0, std::ilogb(quick.hi) - 52);
    const double error = ((quick.hi - precise.hi) + (quick.lo - precise.lo)) / ulp;
    worst = std::max(worst, std::fabs(error));
  }
  EXPECT_LT(worst, precise_sine::kQuickErrorUlps) << "worst error in ulps";
  EXPECT_GT(worst, 1.0 / 64);  // the measure itself sees errors
  EXPECT_GT(taken, 500000);
}

// Sin as the C library used to settle it: the double sine rounded to 40
// bits, and within 4 ulps of a 40-bit midpoint the long double sine.
double LibrarySin(double x) {
  const double s = std::sin(x);
  const uint64_t low = std::bit_cast<uint64_t>(s) & 0x1FFFu;
  double r = 0.0;
  if (low - (0x1000u - 4) <= 8) {
    const long double precise = std::sin(static_cast<long double>(x));
    int e = 0;
    const long double f = std::frexp(std::fabs(precise), &e);
    const double m = std::ldexp(static_cast<double>(std::nearbyint(std::ldexp(f, 40))), e - 40);
    r = precise < 0 ? -m : m;
  } else {
    r = real48_detail::Round40(s);
  }
  return std::fabs(r) < 0x1p-128 ? 0.0 : r;
}

// A 6-byte value with 40 random bits and magnitude in [2^e, 2^(e+1)).
double Random40(std::mt19937_64& rng, int e) {
  const double m = 1.0 + std::ldexp(static_cast<double>(rng() >> 25), -39);
  return std::ldexp((rng() & 1) != 0 ? -m : m, e);
}

class SinAgainstTheLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::numeric_limits<long double>::digits < 64) GTEST_SKIP() << "the old way needs an 80-bit long double";
  }
  // Counts the arguments whose library sine needed the long double sine.
  void Expect(double x) {
    const double old = LibrarySin(x);
    const uint64_t low = std::bit_cast<uint64_t>(std::sin(x)) & 0x1FFFu;
    settled += low - (0x1000u - 4) <= 8;
    ASSERT_EQ(std::bit_cast<uint64_t>(Sin(Real48::FromExact(x)).value()), std::bit_cast<uint64_t>(old))
        << std::hexfloat << x;
  }
  int settled = 0;
};

TEST_F(SinAgainstTheLibrary, AgreesOnTheVibratosArguments) {
  // (phase x 2) x pi and ((phase + 0.25) x 2) x pi, phases moved frame by
  // frame by the steps of every speed and row length, from every start.
  std::mt19937_64 rng(2023);
  for (int32_t blockLength : {551, 882, 1103, 5513, 16380}) {
    for (int speed = 1; speed <= 64; speed += 3) {
      const Real48 phaseStep = (Real48(1) / Real48(speed)) / Real48(blockLength);
      Real48 phase = Real48::FromDouble(std::ldexp(static_cast<double>(rng() >> 11), -53) * 100.0);
      for (int k = 0; k < 6000; ++k, phase = phase + phaseStep) {
        Expect(((phase * Real48(2)) * kPi).value());
        Expect((((phase + Real48::FromExact(0.25)) * Real48(2)) * kPi).value());
        if (HasFailure()) return;
      }
    }
  }
  EXPECT_GT(settled, 1000);
}

TEST_F(SinAgainstTheLibrary, AgreesOnRandomArgumentsAndNextToMidpoints) {
  std::mt19937_64 rng(1923);
  for (int k = 0; k < 2000000; ++k) {
    Expect(Random40(rng, k % 4 == 0 ? static_cast<int>(rng() % 255) - 128 : static_cast<int>(rng() % 16) - 8));
    if (HasFailure()) return;
  }
  // Arguments whose library sine lies within 40 ulps of a 40-bit midpoint:
  // the slack of the old way and of the polynomial, and around them.
  int near = 0;
  while (near < 200000) {
    const double x = Random40(rng, static_cast<int>(rng() % 30) - 10);
    const uint64_t low = std::bit_cast<uint64_t>(std::sin(x)) & 0x1FFFu;
    if (low < 0x1000 - 40 || low > 0x1000 + 40) continue;
    ++near;
    Expect(x);
    if (HasFailure()) return;
  }
  EXPECT_GT(settled, 20000);
}

}  // namespace
}  // namespace kmx2
