<?xml version="1.0" encoding="UTF-8"?>
<!--
  The add-to-basket control of product rows and the part detail page: a
  small form that puts a part in the given quantity into the session's
  current basket (the basket page's NewParts list) and shows the basket.
  Include it (href="../QEL3WebShopV1/addtobasket.xsl") and call
  "add-to-basket" with partNo, packingUnit and quantityUnit (and id1, id2,
  stroke for a configured part, type for its type code when that is not
  the part's own, and quantity for a row that stands for several pieces);
  the page's answer carries the RepostToken
  that the form sends back. Online with the portal the form goes to the shop
  platform's basket (QEL3WebAddToBasket) instead. A page that takes the form itself, and leads the
  buyer back to itself, names its service in "page" and the hidden fields
  that say what it shows in "fields".
  Every quantity field of the catalog starts at the part's packing unit,
  steps by it and names the quantity unit ("packing-step", "quantity-unit"),
  so that a click adds a quantity the part is sold in.
-->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <?xqel-texts ~InDenWarenkorb ~PackingUnitColon ~ShopExport_3?>
  <!-- The packing unit as the field's start and step: a whole number from 1,
       else 1 (any quantity fits). -->
  <xsl:template name="packing-step">
    <xsl:param name="packingUnit"/>
    <xsl:variable name="n" select="number($packingUnit)"/>
    <xsl:choose>
      <xsl:when test="$n &gt;= 1 and floor($n) = $n"><xsl:value-of select="$n"/></xsl:when>
      <xsl:otherwise>1</xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- A quantity field's start and step and its descriptions: its unit and,
       for a packing unit above 1, the packing unit (the ids "quantity-unit"
       gives them). Called inside the field's input element. -->
  <xsl:template name="quantity-field">
    <xsl:param name="id"/>
    <xsl:param name="step"/>
    <xsl:attribute name="min"><xsl:value-of select="$step"/></xsl:attribute>
    <xsl:attribute name="step"><xsl:value-of select="$step"/></xsl:attribute>
    <xsl:attribute name="aria-describedby">
      <xsl:value-of select="$id"/>
      <xsl:if test="$step &gt; 1"><xsl:value-of select="concat(' ', $id, '-packing')"/></xsl:if>
    </xsl:attribute>
  </xsl:template>

  <!-- The quantity unit after a quantity field and, for a packing unit above
       1, the packing unit with its unit: "Packing unit: 10 pc". -->
  <xsl:template name="quantity-unit">
    <xsl:param name="id"/>
    <xsl:param name="packingUnit"/>
    <xsl:param name="quantityUnit"/>
    <span class="quantity-unit" id="{$id}"><xsl:value-of select="$quantityUnit"/></span>
    <xsl:if test="$packingUnit &gt; 1">
      <span class="packing-unit" id="{concat($id, '-packing')}">
        <xsl:call-template name="text"><xsl:with-param name="key" select="'~PackingUnitColon'"/></xsl:call-template><xsl:text> </xsl:text>
        <xsl:value-of select="normalize-space(concat($packingUnit, ' ', $quantityUnit))"/>
      </span>
    </xsl:if>
  </xsl:template>

  <xsl:template name="add-to-basket">
    <xsl:param name="partNo"/>
    <xsl:param name="packingUnit"/>
    <xsl:param name="quantityUnit"/>
    <!-- Empty by default: a param without select is '' at no evaluation. -->
    <xsl:param name="id1"/>
    <xsl:param name="id2"/>
    <xsl:param name="stroke"/>
    <xsl:param name="type"/>
    <!-- Told apart from another form of the same part on the page (a part
         listed twice): its fields' ids, so that each has its own label. -->
    <xsl:param name="idSuffix"/>
    <xsl:param name="page" select="'QEL3WebShopV1'"/>
    <xsl:param name="fields"/>
    <!-- The pieces the row stands for: the field starts at the least whole
         number of packing units that holds them. -->
    <xsl:param name="quantity" select="1"/>
    <xsl:variable name="step">
      <xsl:call-template name="packing-step"><xsl:with-param name="packingUnit" select="$packingUnit"/></xsl:call-template>
    </xsl:variable>
    <xsl:variable name="start">
      <xsl:choose>
        <xsl:when test="number($quantity) &gt; $step"><xsl:value-of select="ceiling(number($quantity) div $step) * $step"/></xsl:when>
        <xsl:otherwise><xsl:value-of select="$step"/></xsl:otherwise>
      </xsl:choose>
    </xsl:variable>
    <form class="add-to-basket" method="post" action="xQEL.asp">
      <xsl:if test="$app/RepostToken">
        <input type="hidden" name="RepostToken" value="{$app/RepostToken/@Value}"/>
      </xsl:if>
      <xsl:choose>
        <!-- Online with the portal the basket is the shop platform's: every
             add goes to it, as the part page's does. -->
        <xsl:when test="$onlineShop">
          <input type="hidden" name="xR" value="QEL3WebAddToBasket"/>
          <input type="hidden" name="PartNo" value="{$partNo}"/>
          <input type="hidden" name="IDCODE1" value="{$id1}"/>
          <input type="hidden" name="IDCODE2" value="{$id2}"/>
          <input type="hidden" name="Stroke" value="{$stroke}"/>
        </xsl:when>
        <xsl:otherwise>
          <input type="hidden" name="xR" value="{$page}"/>
          <xsl:if test="$page = 'QEL3WebShopV1'">
            <input type="hidden" name="WantedOperation" value="Actualize"/>
          </xsl:if>
          <xsl:copy-of select="$fields"/>
          <input type="hidden" name="NewParts" value="1"/>
          <input type="hidden" name="DataPartNo_1" value="{$partNo}"/>
          <xsl:if test="$type != ''">
            <input type="hidden" name="DataType_1" value="{$type}"/>
          </xsl:if>
          <input type="hidden" name="DataID1_1" value="{$id1}"/>
          <input type="hidden" name="DataID2_1" value="{$id2}"/>
          <input type="hidden" name="DataXITEM_1" value="{$stroke}"/>
        </xsl:otherwise>
      </xsl:choose>
      <label class="visually-hidden" for="atb-qty-{$partNo}{$idSuffix}">
        <xsl:call-template name="text"><xsl:with-param name="key" select="'~ShopExport_3'"/></xsl:call-template>
      </label>
      <input class="atb-quantity" id="atb-qty-{$partNo}{$idSuffix}" name="{substring('DataQuantity_1', 1, 14 * not($onlineShop))}{substring('Amount', 1, 6 * $onlineShop)}"
             type="number" value="{$start}" inputmode="numeric">
        <xsl:call-template name="quantity-field">
          <xsl:with-param name="id" select="concat('atb-unit-', $partNo, $idSuffix)"/>
          <xsl:with-param name="step" select="$step"/>
        </xsl:call-template>
      </input>
      <xsl:call-template name="quantity-unit">
        <xsl:with-param name="id" select="concat('atb-unit-', $partNo, $idSuffix)"/>
        <xsl:with-param name="packingUnit" select="$step"/>
        <xsl:with-param name="quantityUnit" select="$quantityUnit"/>
      </xsl:call-template>
      <button type="submit" class="atb-button" data-part-no="{$partNo}">
        <xsl:call-template name="text"><xsl:with-param name="key" select="'~InDenWarenkorb'"/></xsl:call-template>
      </button>
    </form>
  </xsl:template>
</xsl:stylesheet>
