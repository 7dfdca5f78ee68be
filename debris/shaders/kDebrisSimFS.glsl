#version 410 core
// One simulation step of the 96 debris pieces; fragment i is piece i. A pass
// writes one RGBA texel per piece, so the four passes of a step each compute
// the whole step from the same old state and keep the part `stage` names:
// 0 (pos, vel), 1 (life, grav, ang, spin), 2 (size, sd, spawned, lifeS),
// 3 (z, vz, tilt, tspd). Positions are frame texture coordinates, y up.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D fxTex;      // this frame's effect picture, premultiplied
uniform sampler2D s0Tex;
uniform sampler2D s1Tex;
uniform sampler2D s2Tex;
uniform sampler2D s3Tex;
uniform sampler2D physTex;    // rg body velocity, uv per second
uniform sampler2D fieldTex;   // r mask, g light blur, b wide blur
uniform sampler2D motionTex;  // r motion trail
uniform float useMotion;
uniform float dt;
uniform float amount;
uniform float inertia;
uniform float seed;
uniform float stage;
uniform float aspect;
uniform float mG;
uniform float mTau;
uniform float mInherit;
uniform float mPop;
uniform float mSpin;
uniform float mLife;
uniform float mSizeMin;
uniform float mSizeMax;
uniform float mSpawn;
uniform float mDrip;
uniform float mTurb;
uniform float mSizeBy;
uniform float mRest;
uniform float mFric;
uniform float mCollide;
uniform float mFloor;

// The hash is its float arithmetic: `precise` keeps the compiler from
// folding constant factors of the arguments into it, which would give each
// driver its own random numbers.
float h21( vec2 p )
{
    precise vec2 q = fract( p * vec2( 123.34, 456.21 ) );
    q += dot( q, q + 45.32 );
    precise float h = fract( q.x * q.y );
    return h;
}

float wideMask( vec2 p ) { return texture( fieldTex, p ).b; }

// Central difference of the wide mask: points into the body.
vec2 maskSlope( vec2 p )
{
    const float e = 0.004;
    return vec2( wideMask( p + vec2( e, 0.0 ) ) - wideMask( p - vec2( e, 0.0 ) ),
                 wideMask( p + vec2( 0.0, e ) ) - wideMask( p - vec2( 0.0, e ) ) );
}

void main()
{
    int id = int( gl_FragCoord.x );
    float i = float( id );
    vec4 S0 = texelFetch( s0Tex, ivec2( id, 0 ), 0 );
    vec4 S1 = texelFetch( s1Tex, ivec2( id, 0 ), 0 );
    vec4 S2 = texelFetch( s2Tex, ivec2( id, 0 ), 0 );
    vec4 S3 = texelFetch( s3Tex, ivec2( id, 0 ), 0 );

    vec2 pos = S0.xy, vel = S0.zw;
    float life = S1.x, grav = S1.y, ang = S1.z, spin = S1.w;
    float size = S2.x, sd = S2.y;
    float z = S3.x, vz = S3.y, tilt = S3.z, tspd = S3.w;
    float spawned = 0.0;
    float lifeS = S2.w > 0.1 ? S2.w : 1.0;
    vec2 invAsp = vec2( 1.0 / aspect, 1.0 );

    if( life > 0.0 )
    {
        // Exact integral of linear drag towards the terminal velocity; larger
        // pieces keep their speed longer.
        float sizeMid = 0.5 * ( mSizeMin + mSizeMax );
        float tau = mTau * clamp( size / max( sizeMid, 1e-4 ), 0.35, 2.8 );
        float k = exp( -dt / tau );
        vec2 gv = vec2( 0.0, -grav * tau );
        vec2 vPrev = vel;
        vel = gv + ( vPrev - gv ) * k;
        vel += vec2( h21( vec2( i, seed ) ) - 0.5, h21( vec2( seed, i + 5.0 ) ) - 0.5 ) * mTurb * invAsp * sqrt( dt ) * 4.0;
        // The turbulence kick moves the piece from the next step on.
        pos += gv * dt + ( vPrev - gv ) * tau * ( 1.0 - k );

        float age = ( 1.0 - life ) * mLife;
        if( mCollide > 0.0 && age > 0.08 && abs( z ) < 0.28 )
        {
            vec4 F = texture( fieldTex, pos );
            if( F.r > 0.5 )
            {
                vec2 gn = maskSlope( pos );
                vec2 gP = vec2( gn.x / aspect, gn.y );
                float gl = length( gP );
                if( gl > 1e-6 )
                {
                    vec2 n = -gP / gl;
                    vec2 vP = vec2( vel.x * aspect, vel.y );
                    vec2 bP = 1.6 * texture( physTex, pos ).rg;
                    bP.x *= aspect;
                    vec2 vr = vP - bP;
                    float vn = dot( vr, n );
                    if( vn < 0.0 )
                    {
                        vec2 vt = vr - vn * n;
                        float r = mRest * mCollide;
                        float fr = mFric * mCollide;
                        vr = -r * vn * n + vt * ( 1.0 - fr );
                        spin += ( vt.x * n.y - vt.y * n.x ) * 40.0 * fr;
                        tspd += abs( vn ) * 6.0 * fr;
                        vP = bP + vr;
                        vel = vec2( vP.x / aspect, vP.y );
                    }
                    // Out of the body even when already leaving it: a piece
                    // caught inside must not stay there.
                    float pen = max( ( F.g - 0.5 ) * 0.03, 0.0 ) + 0.004;
                    pos += vec2( n.x / aspect, n.y ) * pen * mCollide;
                }
            }
        }

        if( mFloor > 0.5 && mCollide > 0.0 && grav > 0.05 )
        {
            float fy = 0.03 + 0.5 * size;
            if( pos.y < fy )
            {
                pos.y = fy;
                if( vel.y < 0.0 )
                {
                    vel.y = -vel.y * mRest;
                    if( vel.y < 0.06 ) vel.y = 0.0;
                    vel.x *= 1.0 - 0.7 * mFric;
                    spin *= 0.4;
                    tspd *= 0.3;
                }
                vel.x *= exp( -dt * 6.0 * mFric );
                // Settle face up or face down, whichever is nearer.
                tilt = mix( tilt, floor( tilt / 3.14159 + 0.5 ) * 3.14159, 0.25 );
            }
        }

        if( mCollide > 0.0 )
        {
            if( pos.x < 0.0 && vel.x < 0.0 )
            {
                pos.x = 0.0;
                vel.x = -vel.x * mRest;
            }
            if( pos.x > 1.0 && vel.x > 0.0 )
            {
                pos.x = 1.0;
                vel.x = -vel.x * mRest;
            }
        }

        vz *= k;
        z = clamp( z + vz * dt, -1.1, 3.0 );
        ang += spin * dt;
        spin *= exp( -dt / 1.5 );
        tilt += tspd * dt;
        tspd *= exp( -dt / 2.0 );

        life -= dt / ( mLife * lifeS );
        if( pos.x < -0.2 || pos.x > 1.2 || pos.y < -0.2 || pos.y > 1.35 ) life = 0.0;
    }
    else if( h21( vec2( i, seed ) ) < min( amount * 0.6 * mSpawn, 0.95 ) )
    {
        for( int c = 0; c < 24; c++ )
        {
            float kc = float( c );
            vec2 cand = vec2( h21( vec2( i * 1.37 + kc, seed * 1.1 ) ), h21( vec2( kc * 2.11 + i, seed * 1.7 + 3.0 ) ) );
            vec2 bv = 1.6 * texture( physTex, cand ).rg;
            float spd = length( vec2( bv.x * aspect, bv.y ) );
            float edge = 1.0 - abs( wideMask( cand ) - 0.5 ) * 2.0;
            float mot = useMotion > 0.5 ? texture( motionTex, cand ).r : 1.0;
            // On the outline, moving, and where the effect shows.
            if( edge < 0.35 || mot < 0.3 || texture( fxTex, cand ).a < 0.6 ) continue;

            vec2 gn = maskSlope( cand );
            vec2 nout = length( gn ) > 1e-5 ? -gn / length( gn ) : vec2( 0.0 );
            // A slow point on an underside may still drip.
            bool drip = mDrip > 0.0 && nout.y < -0.55 && spd < 0.15;
            if( spd < 0.15 && !drip ) continue;
            if( drip && h21( vec2( i + 3.0, seed * 2.3 ) ) > 0.25 ) continue;

            vec4 hh = vec4( h21( vec2( i, seed + 7.0 ) ), h21( vec2( i + 9.0, seed ) ), h21( vec2( seed, i * 3.0 ) ),
                            h21( vec2( seed * 0.7, i + 11.0 ) ) );
            float strong = smoothstep( 0.15, 1.2, spd );

            pos = cand;
            vec2 base = bv * mInherit * inertia;
            if( drip )
                vel = vec2( 0.0, -0.05 );
            else
                vel = base + nout * mPop * ( 0.6 + 0.8 * hh.z ) * ( 0.5 + strong ) * invAsp * inertia +
                      vec2( hh.x - 0.5, hh.y - 0.5 ) * vec2( 0.14 / aspect, 0.14 ) * ( 0.5 + strong );
            z = 0.0;
            vz = drip ? 0.0 : ( hh.w - 0.5 ) * 2.0 * ( 1.8 * mPop + 0.15 ) * ( 0.4 + strong ) * inertia;
            life = 1.0;
            grav = mG >= 0.0 && mG < 0.5 ? 0.02 + 0.12 * hh.x : mG * ( 0.8 + 0.4 * hh.x );
            ang = 0.0;
            spin = ( hh.y - 0.5 ) * 2.0 * mSpin * ( 0.5 + strong );
            tilt = 0.0;
            tspd = ( hh.z - 0.5 ) * 2.0 * ( 1.2 * mSpin + 0.4 ) * ( 0.4 + strong );

            float sMid = 0.5 * ( mSizeMin + mSizeMax );
            float tgt = mSizeBy >= 0.0 ? mSizeMax : mSizeMin;
            size = mix( sMid, tgt, strong * abs( mSizeBy ) ) * ( 0.65 + 0.7 * hh.z );
            size *= exp( ( hh.w - 0.5 ) * 1.9 );
            size = clamp( size, 0.4 * mSizeMin, 2.0 * mSizeMax );

            // Light pieces are flung harder, heavy ones lag behind the body.
            float massK = clamp( size / max( sMid, 1e-4 ), 0.4, 2.5 );
            if( !drip ) vel = ( vel - base ) / sqrt( massK ) + base * ( 0.7 + 0.6 * fract( 5.3 * hh.y ) );

            lifeS = 0.6 + 0.8 * fract( 7.31 * hh.x + hh.w );
            sd = 97.0 * hh.x;
            spawned = 1.0;
            break;
        }
    }

    if( stage < 0.5 )
        fragColor = vec4( pos, vel );
    else if( stage < 1.5 )
        fragColor = vec4( max( life, 0.0 ), grav, ang, spin );
    else if( stage < 2.5 )
        fragColor = vec4( size, sd, spawned, lifeS );
    else
        fragColor = vec4( z, vz, tilt, tspd );
}
